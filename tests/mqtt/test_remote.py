"""The Python module's remote board: a bridge on the broker behind the same
Board and Chip calls as a local one, with the same results and errors."""

import pytest

import krv610h38
from conftest import USERS


@pytest.fixture
def remote_board(broker, agents, clients):
    watcher = clients("operator")
    watcher.subscribe("krv610h38/SIM-0001/availability")
    agents("--simulate=1")
    assert watcher.wait_payloads("krv610h38/SIM-0001/availability", lambda p: "online" in p)
    board = krv610h38.remote("SIM-0001", broker="mqtt://127.0.0.1:%d" % broker.port, username="operator",
                             password=USERS["operator"], timeout=30)
    yield board
    board.close()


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
    edge = next(edges)
    assert (edge.chip, edge.edge, edge.fault) == (5, "rise", "SPI Watchdog Fault")
    fault = {f.name: f for f in remote_board.chip(5).faults()}["SPI Watchdog Fault"]
    assert fault.count == 1 and fault.last_seen == edge.time


def test_remote_save_and_load_use_the_agents_folder(remote_board):
    remote_board.save("bench.txt")
    remote_board.load("bench.txt")
    with pytest.raises(ValueError, match="plain names inside the agent's folder"):
        remote_board.save("/tmp/elsewhere.txt")


def test_no_such_bridge_is_not_connected(broker):
    with pytest.raises(krv610h38.NotConnected, match="NOT-THERE"):
        krv610h38.remote("NOT-THERE", broker="mqtt://127.0.0.1:%d" % broker.port, username="operator",
                         password=USERS["operator"], timeout=2)
