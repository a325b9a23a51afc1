"""The Python module's remote board: a bridge on the broker behind the same
Board and Chip calls as a local one, with the same results and errors; a
broker that goes away, and garbage on the bridge's topics, met as a local
board meets an unplugged bridge: an error, then on with the next call."""

import contextlib
import signal
import threading
import time

import pytest
from paho.mqtt.packettypes import PacketTypes
from paho.mqtt.properties import Properties

import krv610h38
from conftest import TIMEOUT, USERS, wait_for

# Long enough that a call which waited it out cannot pass for one that saw the broker go.
LONG_TIMEOUT = 120


@pytest.fixture
def served(broker, agents, clients):
    """An agent serving one simulated bridge, online."""
    watcher = clients("operator")
    watcher.subscribe("krv610h38/SIM-0001/availability")
    agent = agents("--simulate=1")
    assert watcher.wait_payloads("krv610h38/SIM-0001/availability", lambda p: "online" in p)
    return agent


def open_remote(broker, timeout=30):
    return krv610h38.remote("SIM-0001", broker="mqtt://127.0.0.1:%d" % broker.port, username="operator",
                            password=USERS["operator"], timeout=timeout)


@pytest.fixture
def remote_board(broker, served):
    board = open_remote(broker)
    yield board
    board.close()


def kill(broker):
    """The broker gone without a word, as in a crash: no last wills handed out."""
    broker.process.kill()
    broker.process.wait(timeout=TIMEOUT)


# A stopped broker hands out the agent's last will ("offline") as it goes; a
# killed one does not, and only the lost connection tells.
ENDINGS = {"stopped": lambda broker: broker.stop(), "killed": kill}


@contextlib.contextmanager
def paused(agent):
    """The agent stopped where it is: requests reach it and wait unanswered."""
    agent.process.send_signal(signal.SIGSTOP)
    try:
        yield
    finally:
        agent.process.send_signal(signal.SIGCONT)


def suite(board):
    """A small lab suite; what it saw, to compare a local board with a remote one."""
    chip = board.chip(2)
    chip.set("current-limit-ch12", "1.2A")
    chip.switch([1, 2], True)
    chip.led("5-8", True)
    chip.write(0x27, 0x03)
    seen = [chip.get("current-limit-ch12"), chip.read(0x27), chip.status()["channels"], chip.status()["leds"]]
    with pytest.raises(krv610h38.BoardRefused) as refused:
        chip.set("parallel-ch12", "checked")
    with pytest.raises(ValueError) as bad:
        chip.switch("1-9", True)
    seen += [str(refused.value), refused.value.exit_code, str(bad.value), bad.value.exit_code]
    samples = list(chip.sense("current", [1, 2], interval=0.05, count=3))
    seen += [len(samples), [list(s.values) for s in samples], samples[0].unit, samples[0].values[1] > 0]
    rows = chip.record("temperature", "all", seconds=0.2, interval=0.05)
    seen += [rows.dtype.names, bool(rows["seconds"][-1] >= 0.2)]
    chip.switch("all", False)
    return seen


def test_a_remote_board_answers_as_a_local_one(remote_board):
    with krv610h38.open(simulate=True) as local:
        expected = suite(local)
    assert suite(remote_board) == expected
    assert remote_board.serial == "SIM-0001" and remote_board.simulator is None


def test_remote_faults_and_their_edges(remote_board, clients):
    operator = clients("operator")
    edges = remote_board.watch_faults(chips=5)
    assert operator.request("SIM-0001", 'simulate fault 5 "SPI Watchdog Fault" on')["exit"] == 0
    # The demo board's power-on reset may come first: it is read, then recovers.
    edge = next(e for e in edges if e.fault != "Power on Reset (POR)")
    assert (edge.chip, edge.edge, edge.fault) == (5, "rise", "SPI Watchdog Fault")
    fault = {f.name: f for f in remote_board.chip(5).faults()}["SPI Watchdog Fault"]
    assert fault.count == 1 and fault.last_seen == edge.time


def test_remote_save_and_load_use_the_agents_folder(remote_board):
    remote_board.save("bench.txt")
    remote_board.load("bench.txt")
    # A name in bytes travels as the UTF-8 text it spells; one that spells none is refused.
    remote_board.load(b"bench.txt")
    with pytest.raises(ValueError, match="not UTF-8"):
        remote_board.save(b"bench-\xff.txt")
    with pytest.raises(ValueError, match="plain names inside the agent's folder"):
        remote_board.save("/tmp/elsewhere.txt")


def test_no_such_bridge_is_not_connected(broker):
    with pytest.raises(krv610h38.NotConnected, match="NOT-THERE"):
        krv610h38.remote("NOT-THERE", broker="mqtt://127.0.0.1:%d" % broker.port, username="operator",
                         password=USERS["operator"], timeout=2)


@pytest.mark.parametrize("end", ENDINGS)
def test_calls_while_the_broker_is_gone_raise_not_connected_until_it_is_back(broker, served, clients, end):
    operator = clients("operator")
    board = open_remote(broker, timeout=LONG_TIMEOUT)
    chip = board.chip(2)
    streaming = chip.sense("current", 1, interval=0.05)
    next(streaming)
    calls = {
        "status": chip.status,
        "set": lambda: chip.set("current-limit-ch12", "1.2A"),
        "save": lambda: board.save("bench.txt"),
        "sense": lambda: next(chip.sense("current", 1)),
        "watch_faults": lambda: next(board.watch_faults(5)),
        # Rows that came before the broker went, then the error.
        "a stream already open": lambda: list(streaming),
    }
    try:
        ENDINGS[end](broker)
        for name, call in calls.items():
            started = time.monotonic()
            with pytest.raises(krv610h38.NotConnected, match="lost the connection to the broker|went offline") \
                    as raised:
                call()
            assert time.monotonic() - started < LONG_TIMEOUT, name
            assert "\n" not in str(raised.value), name
        broker.start()

        def agent_answers():
            try:
                return operator.request("SIM-0001", "status 2", timeout=2)["exit"] == 0
            except AssertionError:
                return False

        def board_answers():
            try:
                return chip.status()["chip"] == 2
            except krv610h38.NotConnected:
                return False

        assert wait_for(agent_answers, timeout=2 * TIMEOUT)
        # The board found the broker again by itself.
        assert wait_for(board_answers)
    finally:
        board.close()


@pytest.mark.parametrize("end", ENDINGS)
def test_a_call_in_flight_when_the_broker_goes_raises_not_connected(broker, served, clients, end):
    requests = clients("operator")
    requests.subscribe("krv610h38/SIM-0001/request")
    board = open_remote(broker, timeout=LONG_TIMEOUT)

    def end_the_broker_once_the_request_is_out():
        if requests.wait_payloads("krv610h38/SIM-0001/request", lambda p: len(p) == 1):
            ENDINGS[end](broker)

    stopper = threading.Thread(target=end_the_broker_once_the_request_is_out)
    try:
        with paused(served):
            stopper.start()
            started = time.monotonic()
            with pytest.raises(krv610h38.NotConnected, match="lost the connection to the broker|went offline"):
                board.chip(2).status()
            waited = time.monotonic() - started
    finally:
        stopper.join(TIMEOUT)
        board.close()
    assert waited < LONG_TIMEOUT


# Not UTF-8, not JSON, nested deeper than the parser goes, JSON of the wrong
# shape: none of it is what the agent publishes.
GARBAGE = [
    b"\xff\xfe\x00\x80",
    b"not json",
    b"[" * 100000,
    b"null",
    b'{"exit": "0", "result": {}}',
    b'{"chip": 5, "edge": "rise"}',
    b'{"chip": 5, "edge": "rise", "fault": "Ghost", "message": "m", "time": "yesterday"}',
    b'{"time": "2024-01-01T00:00:00.000Z", "seconds": "soon", "values": {"1": 1.0}}',
    b'{"time": "2024-01-01T00:00:00.000Z", "seconds": 1.0, "values": {"1": "much"}}',
    b'{"time": "2024-01-01T00:00:00.000Z", "seconds": 1.0, "values": [1.0]}',
]


def test_garbage_on_the_bridges_topics_is_dropped_and_the_board_keeps_working(broker, served, clients):
    noise = clients("operator")
    noise.subscribe("krv610h38/SIM-0001/request")
    board = open_remote(broker)

    def publish(topic, payloads, correlation=None):
        for payload in payloads:
            properties = Properties(PacketTypes.PUBLISH)
            if correlation is not None:
                properties.CorrelationData = correlation
            noise.client.publish(topic, payload, qos=1, properties=properties).wait_for_publish(TIMEOUT)

    try:
        # A malformed answer to a request waiting for one, with its correlation:
        # the call goes on waiting, and takes the agent's answer when it comes.
        answered = {}
        caller = threading.Thread(target=lambda: answered.update(status=board.chip(2).status()))
        with paused(served):
            caller.start()
            assert noise.wait_payloads("krv610h38/SIM-0001/request", lambda p: len(p) == 1)
            with noise.lock:
                [request] = [m for m in noise.messages if m.topic == "krv610h38/SIM-0001/request"]
            publish(request.properties.ResponseTopic, GARBAGE, request.properties.CorrelationData)
        caller.join(TIMEOUT)
        assert "status" in answered, "the call took no answer"
        assert answered["status"]["chip"] == 2

        edges = board.watch_faults(chips=5)
        publish("krv610h38/SIM-0001/5/fault-events", GARBAGE)
        assert noise.request("SIM-0001", 'simulate fault 5 "SPI Watchdog Fault" on')["exit"] == 0
        edge = next(e for e in edges if e.fault != "Power on Reset (POR)")
        assert (edge.chip, edge.edge, edge.fault) == (5, "rise", "SPI Watchdog Fault")
        assert {f.name: f.count for f in board.chip(5).faults()}["SPI Watchdog Fault"] == 1

        chip = board.chip(2)
        chip.switch(1, True)
        samples = chip.sense("current", 1, interval=0.05)
        # A row of the right shape after the garbage marks where it ends.
        marker = b'{"time": "2024-01-01T00:00:00.000Z", "seconds": -1.0, "values": {"1": 0.5}}'
        publish("krv610h38/SIM-0001/2/sense/current", GARBAGE + [marker])
        seen = []
        while not seen or seen[-1].seconds != -1.0:
            seen.append(next(samples))
        assert all(s.values[1] > 0 and isinstance(s.values[1], float) for s in seen)
        assert next(samples).seconds >= 0
        samples.close()
        chip.switch(1, False)
        assert chip.status()["channels"]["1"] is False
    finally:
        board.close()
