"""The agent under hostile requests on a real broker: whatever the payload's
bytes and the message's properties, each request is answered with a refusal
or dropped, and every bridge is served on with its availability unchanged.
A failure inside one bridge's worker ends that bridge's service alone."""

import json
import os
import uuid

import paho.mqtt.client as mqtt
import pytest
from paho.mqtt.packettypes import PacketTypes
from paho.mqtt.properties import Properties

from conftest import wait_for

SERIALS = ["SIM-0001", "SIM-0002"]


@pytest.fixture
def rack(agents, clients):
    """Two simulated bridges, an operator, and a viewer of their availability from the start."""
    viewer = clients("dashboard")
    viewer.subscribe("krv610h38/+/availability")
    operator = clients("operator")
    agent = agents("--simulate=2")
    for serial in SERIALS:
        assert viewer.wait_payloads("krv610h38/%s/availability" % serial, lambda p: p == ["online"])
    return agent, operator, viewer


def send(operator, serial, payload, reply=None, correlation=None, **more):
    """Publishes one request with the properties given (reply=False: no response topic)."""
    properties = Properties(PacketTypes.PUBLISH)
    if reply is not False:
        properties.ResponseTopic = reply or "replies/operator/hostile"
    correlation = correlation if correlation is not None else uuid.uuid4().bytes
    if correlation:
        properties.CorrelationData = correlation
    for name, value in more.items():
        setattr(properties, name, value)
    info = operator.client.publish("krv610h38/%s/request" % serial, payload, qos=1, properties=properties)
    assert info.rc == mqtt.MQTT_ERR_SUCCESS
    return correlation


def answers(operator, correlation):
    with operator.lock:
        return [json.loads(m.payload) for m in operator.messages
                if getattr(m.properties, "CorrelationData", None) == correlation]


def answer(operator, correlation):
    assert wait_for(lambda: answers(operator, correlation)), "no answer"
    found = answers(operator, correlation)
    assert len(found) == 1
    return found[0]


ANSWERED = [
    # (what, payload, properties, exit, a part of the error)
    ("not UTF-8", b"switch 2 1 on\xff\xfe\xfd", {}, 2, "\\xff\\xfe\\xfd"),
    ("empty", b"", {}, 2, "an empty request"),
    ("1 MiB", b"status 2 " + b"x" * (1 << 20), {}, 2, "too long"),
    ("a NUL inside", b"switch 2 1\x00 on", {}, 2, "\\x00"),
    ("control characters", b"get 2 \x1b[2Jcurrent-limit-ch12", {}, 2, "\\x1b[2J"),
    ("64 KiB of correlation data", b"status 2", {"correlation": os.urandom(65535)}, 0, ""),
    ("user properties", b"status 2", {"UserProperty": [("k%d" % n, "v" * 100) for n in range(50)]}, 0, ""),
]


def test_hostile_requests_are_refused_and_every_bridge_is_served_on(rack, clients):
    agent, operator, viewer = rack
    operator.subscribe("replies/operator/hostile")
    for what, payload, properties, code, shown in ANSWERED:
        properties = dict(properties)
        correlation = send(operator, "SIM-0001", payload, correlation=properties.pop("correlation", None),
                           **properties)
        response = answer(operator, correlation)
        assert response["exit"] == code, what
        assert shown in response["error"], (what, response)
        if code:
            assert "\n" not in response["error"] and response["failure"] == "usage", what

    # A payload format indicator that says UTF-8 over bytes that are not: the
    # broker may refuse it (and drop the client that sent it); if it comes
    # through, it is refused as above.
    liar = clients("operator")
    liar.subscribe("replies/operator/hostile")
    lying = send(liar, "SIM-0002", b"status 2\xff", PayloadFormatIndicator=1)
    # Where no answer can go, nothing is done and nothing is sent; the request
    # after them shows they were worked off first.
    dropped = [
        send(operator, "SIM-0002", b"switch 2 1 on", reply="replies/operator/+/wild"),
        send(operator, "SIM-0002", b"switch 2 2 on", reply="replies/operator/#"),
        send(operator, "SIM-0002", b"switch 2 3 on\xff", reply=False, correlation=b"nobody"),
    ]
    after = answer(operator, send(operator, "SIM-0002", b"status 2"))
    assert after["exit"] == 0
    assert after["result"]["channels"] == {"1": False, "2": False, "3": False, "4": False}
    assert all(not answers(operator, correlation) for correlation in dropped)
    assert all(r["exit"] == 2 for r in answers(liar, lying))

    # The very first request of the report, once more: both bridges answer,
    # neither ever left "online", and the agent runs on.
    assert answer(operator, send(operator, "SIM-0001", b"switch 2 1 on\xff\xfe\xfd"))["exit"] == 2
    for serial in SERIALS:
        assert operator.request(serial, "switch 2 1 on")["exit"] == 0
        assert viewer.payloads("krv610h38/%s/availability" % serial) == ["online"]
    assert agent.process.poll() is None


def test_a_failing_bridge_worker_goes_offline_alone(rack):
    agent, operator, viewer = rack
    operator.subscribe("replies/operator/hostile")
    send(operator, "SIM-0001", b"simulate worker-failure")
    assert viewer.wait_payloads("krv610h38/SIM-0001/availability", lambda p: p[-1:] == ["offline"])
    assert wait_for(lambda: "bridge SIM-0001: service ended: a simulated failure" in agent.log())
    # The bridge whose service ended says so; the other is served as before.
    refused = operator.request("SIM-0001", "status 2")
    assert refused["exit"] == 1 and refused["failure"] == "not-connected"
    assert operator.request("SIM-0002", "switch 2 1 on")["exit"] == 0
    assert viewer.payloads("krv610h38/SIM-0002/availability") == ["online"]
    assert agent.process.poll() is None
