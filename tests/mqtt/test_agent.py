"""krvctl agent on a real Mosquitto broker: telemetry, requests answered as
krvctl answers them, availability through the last will and hot-plug, fault
edges kept across a broker restart, and the broker's ACL."""

import json
import os
import signal
import subprocess

from conftest import KRVCTL, TESTBED, USERS, wait_for

FAULT_REPORT = 0x3C


def krvctl(*args, home):
    env = dict(os.environ, HOME=str(home), XDG_RUNTIME_DIR=str(home))
    done = subprocess.run([KRVCTL, "--simulate", *args], capture_output=True, text=True, env=env, timeout=60)
    return done.returncode, done.stdout, done.stderr


def test_three_simulated_bridges_publish_their_telemetry(agents, clients):
    viewer = clients("dashboard")
    viewer.subscribe("krv610h38/#")
    agents("--simulate=3", "--sense", "5:temperature:1-4:100")
    serials = ["SIM-0001", "SIM-0002", "SIM-0003"]
    for serial in serials:
        assert viewer.wait_payloads("krv610h38/%s/availability" % serial, lambda p: p == ["online"])
        status = json.loads(viewer.wait_payloads("krv610h38/%s/status" % serial, bool)[-1])
        assert [chip["chip"] for chip in status] == [2, 5]
        assert set(status[0]) == {"chip", "channels", "leds", "settings"}
        for chip in (2, 5):
            faults = viewer.wait_payloads("krv610h38/%s/%d/faults" % (serial, chip), bool)
            assert json.loads(faults[-1])["chip"] == chip
        rows = viewer.wait_payloads("krv610h38/%s/5/sense/temperature" % serial, lambda p: len(p) >= 3)
        row = json.loads(rows[-1])
        assert row["unit"] == "\u00b0C" and list(row["values"]) == ["1", "2", "3", "4"]


def test_requests_are_answered_as_krvctl_answers_them(agents, clients, tmp_path):
    operator = clients("operator")
    operator.subscribe("krv610h38/SIM-0001/#")
    agents("--simulate=1")
    assert operator.wait_payloads("krv610h38/SIM-0001/availability", lambda p: "online" in p)
    ask = lambda line: operator.request("SIM-0001", line)

    # Each command group, its result beside krvctl --json's on a board in the same state.
    for line in ["set 2 current-limit-ch12 1.2A", "switch 2 1,2 on", "led 5 1-8 on", "write 5 21 05"]:
        assert ask(line) == {"exit": 0, "result": None, "error": ""}
        assert krvctl(*line.split(), home=tmp_path)[0] == 0
    for line in ["status both", "get 2 current-limit-ch12", "read 5 21", "faults both"]:
        code, out, _ = krvctl("--json", *line.split(), home=tmp_path)
        response = ask(line)
        assert response["exit"] == code == 0
        if line.startswith("faults"):
            # The power-on flag clears when read, and the agent's poller has read it already.
            names = lambda result: [[f["name"] for f in chip["faults"] if "POR" not in f["name"]] for chip in result]
            assert names(response["result"]) == names(json.loads(out))
        else:
            assert response["result"] == json.loads(out)
    status = json.loads(operator.wait_payloads("krv610h38/SIM-0001/status",
                                               lambda p: p and json.loads(p[-1])[0]["channels"]["1"])[-1])
    assert status[0]["channels"] == {"1": True, "2": True, "3": False, "4": False}

    # Refusals carry krvctl's exit code and its one line.
    for line in ["set 2 parallel-ch12 checked", "switch 2 9 on", "frobnicate", "sense 2 --source current"]:
        code, _, err = krvctl(*line.split(), home=tmp_path)
        response = ask(line)
        assert response["result"] is None
        if line.startswith("frobnicate"):
            assert response["exit"] == 2 and response["error"] == 'krvctl: unknown command "frobnicate"'
        elif line.startswith("sense"):
            assert response["exit"] == 2 and "sense start" in response["error"]
        else:
            assert (response["exit"], response["error"]) == (code, err.strip())

    # Sensing switched on and off by request.
    started = ask("sense start 2:current:1-2:50")
    assert started["result"]["topic"] == "krv610h38/SIM-0001/2/sense/current"
    rows = operator.wait_payloads("krv610h38/SIM-0001/2/sense/current", lambda p: len(p) >= 3)
    assert json.loads(rows[-1])["values"]["1"] > 0
    assert ask("sense stop")["result"] == {"sensing": False}


def test_a_request_delivered_twice_is_carried_out_once(agents, clients, testbed):
    from paho.mqtt.packettypes import PacketTypes
    from paho.mqtt.properties import Properties
    bridge = testbed("KRV-TWICE")
    operator = clients("operator")
    operator.subscribe("krv610h38/KRV-TWICE/availability")
    operator.subscribe("replies/operator/twice")
    agents()
    assert operator.wait_payloads("krv610h38/KRV-TWICE/availability", lambda p: "online" in p)
    simulator = bridge.simulator

    # The LED commands one "led" request sends to the bridge. Only those are
    # counted: the agent's fault polls go on in between.
    set_led = 2
    before = simulator.commands_with_opcode(set_led)
    operator.request("KRV-TWICE", "led 2 1 on")
    once = simulator.commands_with_opcode(set_led) - before
    assert once >= 1

    # The same request with the same correlation data twice, as a QoS 1
    # redelivery brings it, then another: when that is answered, both were taken.
    properties = Properties(PacketTypes.PUBLISH)
    properties.ResponseTopic = "replies/operator/twice"
    properties.CorrelationData = b"once"
    before = simulator.commands_with_opcode(set_led)
    for _ in range(2):
        operator.client.publish("krv610h38/KRV-TWICE/request", "led 2 2 on", qos=1, properties=properties)
    operator.request("KRV-TWICE", "status 5")
    assert simulator.commands_with_opcode(set_led) - before == once
    assert len(operator.payloads("replies/operator/twice")) == 1


def test_killed_agent_leaves_offline_through_its_will(agents, clients):
    viewer = clients("dashboard")
    viewer.subscribe("krv610h38/+/availability")
    agent = agents("--simulate=2")
    for serial in ("SIM-0001", "SIM-0002"):
        assert viewer.wait_payloads("krv610h38/%s/availability" % serial, lambda p: p[-1:] == ["online"])
    agent.stop(signal.SIGKILL)
    for serial in ("SIM-0001", "SIM-0002"):
        assert viewer.wait_payloads("krv610h38/%s/availability" % serial, lambda p: p[-1:] == ["offline"])
    # Retained: a dashboard that comes later still sees it.
    late = clients("dashboard")
    late.subscribe("krv610h38/SIM-0001/availability")
    assert late.wait_payloads("krv610h38/SIM-0001/availability", lambda p: p == ["offline"])


def test_unplugged_bridge_goes_offline_and_comes_back(agents, clients, testbed):
    bridge = testbed("KRV-PLUG")
    viewer = clients("dashboard")
    viewer.subscribe("krv610h38/KRV-PLUG/availability")
    agents()
    assert viewer.wait_payloads("krv610h38/KRV-PLUG/availability", lambda p: p[-1:] == ["online"])
    TESTBED.unplug(bridge.handle)
    assert viewer.wait_payloads("krv610h38/KRV-PLUG/availability", lambda p: p[-1:] == ["offline"])
    TESTBED.replug(bridge.handle)
    assert viewer.wait_payloads("krv610h38/KRV-PLUG/availability", lambda p: p[-2:] == ["offline", "online"])


def test_fault_edges_survive_a_broker_restart_once_each_in_order(broker, agents, clients, testbed):
    bridge = testbed("KRV-EDGES")
    # A persistent session: the broker keeps the edges for it across its restart.
    watcher = clients("dashboard", clean=False, client_id="edge-watcher")
    watcher.subscribe("krv610h38/KRV-EDGES/2/fault-events")
    agents()
    topic = "krv610h38/KRV-EDGES/2/fault-events"
    simulator = bridge.simulator

    def toggle(present):
        seen = simulator.feature_reads(FAULT_REPORT)
        simulator.set_fault(2, "SPI Watchdog Fault", present)
        # Both chips read after the change: the agent has seen it.
        assert wait_for(lambda: simulator.feature_reads(FAULT_REPORT) >= seen + 3)

    toggle(True)
    assert watcher.wait_payloads(topic, lambda p: len(p) == 1)
    broker.stop()
    for present in (False, True, False, True, False):
        toggle(present)
    broker.start()
    toggle(True)
    edges = watcher.wait_payloads(topic, lambda p: len(p) >= 7, timeout=60)
    wanted = ["rise", "recovery", "rise", "recovery", "rise", "recovery", "rise"]
    assert [json.loads(e)["edge"] for e in edges] == wanted
    assert all(json.loads(e)["fault"] == "SPI Watchdog Fault" for e in edges)
    times = [json.loads(e)["time"] for e in edges]
    assert times == sorted(times)


def test_dashboard_user_cannot_send_requests(agents, clients):
    operator = clients("operator")
    operator.subscribe("krv610h38/SIM-0001/#")
    agents("--simulate=1")
    assert operator.wait_payloads("krv610h38/SIM-0001/availability", lambda p: "online" in p)
    refused = subprocess.run(
        ["mosquitto_pub", "-V", "5", "-q", "1", "-d", "-p", str(operator.broker.port), "-u", "dashboard",
         "-P", USERS["dashboard"], "-t", "krv610h38/SIM-0001/request", "-m", "switch 2 all on"],
        capture_output=True, text=True, timeout=60)
    assert "RC:135" in refused.stdout
    # The operator's own request goes through, and shows the dashboard's did nothing.
    assert operator.request("SIM-0001", "status 2")["result"]["channels"] == {str(n): False for n in range(1, 5)}
