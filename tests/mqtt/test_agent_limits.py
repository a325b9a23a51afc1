"""What a request over the broker may reach: files only inside the agent's
folder, firmware mode only when the owner allows it, and a flood of requests
that neither grows the agent nor stops its fault edges."""

import json
import os
import subprocess
import uuid

import pytest
from paho.mqtt.packettypes import PacketTypes
from paho.mqtt.properties import Properties

from conftest import KRVCTL, SANITIZED, wait_for

FAULT_REPORT = 0x3C


@pytest.fixture
def served(agents, clients, testbed):
    """A bridge in the testbed, an agent serving it, and an operator."""
    def start(*arguments):
        bridge = testbed("KRV-LIMITS")
        operator = clients("operator")
        operator.subscribe("krv610h38/KRV-LIMITS/#")
        agent = agents(*arguments)
        assert operator.wait_payloads("krv610h38/KRV-LIMITS/availability", lambda p: p[-1:] == ["online"])
        return bridge, operator, agent
    return start


def test_save_and_load_inside_the_folder_match_krvctl(served, tmp_path):
    bridge, operator, agent = served()
    ask = lambda line: operator.request("KRV-LIMITS", line)
    assert ask("set 5 current-limit-ch34 1.4A")["exit"] == 0
    assert ask("save board.txt") == {"exit": 0, "result": None, "error": ""}
    saved = agent.files / "board.txt"
    env = dict(os.environ, HOME=str(tmp_path))
    subprocess.run([KRVCTL, "--device", bridge.node, "save", str(tmp_path / "krvctl.txt")], check=True, env=env,
                   timeout=60)
    assert saved.read_bytes() == (tmp_path / "krvctl.txt").read_bytes()
    assert ask("set 5 current-limit-ch34 0.3A")["exit"] == 0
    assert ask("load board.txt")["exit"] == 0
    assert ask("get 5 current-limit-ch34")["result"]["value"] == "1.4A"


def test_names_that_leave_the_folder_are_refused(served, tmp_path):
    bridge, operator, agent = served()
    outside = tmp_path / "outside"
    outside.mkdir()
    secret = outside / "secret.txt"
    secret.write_text("not for the broker\n")
    agent.files.mkdir(exist_ok=True)
    (agent.files / "link.txt").symlink_to(secret)
    before = sorted(p.name for p in agent.files.iterdir())
    for line in ["save %s" % (outside / "x.txt"), "save ../x.txt", "save a/b.txt", "save .hidden",
                 "save 'tab\there'", "load /etc/passwd", "load ../outside/secret.txt", "save link.txt",
                 "load link.txt", "save ''"]:
        response = operator.request("KRV-LIMITS", line)
        assert response["exit"] == 2, line
        assert "refused" in response["error"], line
    # Nothing tells whether a file outside exists: its refusal reads as one that does not.
    there = operator.request("KRV-LIMITS", "load ../outside/secret.txt")["error"]
    absent = operator.request("KRV-LIMITS", "load ../outside/absent.txt")["error"]
    assert there.replace("secret", "absent") == absent
    assert sorted(p.name for p in agent.files.iterdir()) == before
    assert sorted(p.name for p in outside.iterdir()) == ["secret.txt"]
    assert secret.read_text() == "not for the broker\n"


@pytest.mark.parametrize("allowed", [False, True])
def test_dfu_only_when_the_owner_allows_it(served, allowed):
    bridge, operator, agent = served(*(["--allow-dfu"] if allowed else []))
    response = operator.request("KRV-LIMITS", "dfu --yes")
    if allowed:
        assert response["exit"] == 0 and response["result"]["dfu"] is True
    else:
        assert response["exit"] == 2 and "--allow-dfu" in response["error"]
        assert operator.request("KRV-LIMITS", "status 2")["exit"] == 0


def resident_kib(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS")


def test_a_flood_of_requests_neither_grows_the_agent_nor_stops_fault_edges(served):
    bridge, operator, agent = served()
    pid = agent.process.pid
    # Idle size once the agent has settled: a few requests answered, telemetry flowing.
    for _ in range(20):
        operator.request("KRV-LIMITS", "status 2")
    idle = resident_kib(pid)

    replies = "replies/operator/flood"
    operator.subscribe(replies)
    properties = Properties(PacketTypes.PUBLISH)
    properties.ResponseTopic = replies
    total = 20000
    for n in range(total):
        properties.CorrelationData = uuid.uuid4().bytes
        operator.client.publish("krv610h38/KRV-LIMITS/request", "status 2", qos=1, properties=properties)
    # Fault edges keep coming while the flood is worked off.
    simulator = bridge.simulator
    seen = simulator.feature_reads(FAULT_REPORT)
    simulator.set_fault(2, "SPI Watchdog Fault", True)
    assert wait_for(lambda: simulator.feature_reads(FAULT_REPORT) >= seen + 3, timeout=60)
    events = operator.wait_payloads("krv610h38/KRV-LIMITS/2/fault-events",
                                    lambda p: any(json.loads(e)["fault"] == "SPI Watchdog Fault" for e in p),
                                    timeout=120)
    assert any(json.loads(e)["fault"] == "SPI Watchdog Fault" for e in events)
    # Worked off: a request of another client's is carried out again, not answered busy.
    def carried_out():
        return operator.request("KRV-LIMITS", "status 5", timeout=120)["exit"] == 0
    assert wait_for(carried_out, timeout=600, step=0.5)
    # What the broker did not hold back was answered, each carried out or refused as busy.
    outcomes = [json.loads(p) for p in operator.payloads(replies)]
    assert outcomes and all(o["exit"] == 0 or o.get("failure") == "busy" for o in outcomes)
    grown_kib = resident_kib(pid) - idle
    if not SANITIZED:
        assert grown_kib < 8 * 1024, "the agent grew by %d KiB" % grown_kib
