"""The Python module on the real hidraw backend, against a bridge that a
umockdev testbed shows the way the kernel does (run under umockdev-wrapper)."""

import os
import pathlib

import pytest

import _krv_testbed
import krv610h38

# Made before anything opens a device, as the preload library needs.
TESTBED = _krv_testbed.Testbed()


@pytest.fixture
def bridge():
    plugged = TESTBED.plug("KRV-E2E-%d" % bridge.count)
    bridge.count += 1
    yield plugged
    TESTBED.unplug(plugged.handle)


bridge.count = 0


def test_bridges_are_listed_and_opened_by_node_or_serial(bridge):
    listed = [entry for entry in krv610h38.list_bridges() if entry["node"] == bridge.node]
    assert len(listed) == 1 and listed[0]["serial"] == bridge.simulator.serial
    with krv610h38.open(serial=bridge.simulator.serial) as board:
        assert board.serial == bridge.simulator.serial
        assert board.simulator is None
    with pytest.raises(krv610h38.NotConnected, match="no bridge with serial NOT-THERE"):
        krv610h38.open(serial="NOT-THERE")


def test_a_device_is_a_path_as_open_takes_it(bridge):
    for device in (os.fsencode(bridge.node), pathlib.Path(bridge.node)):
        with krv610h38.open(device=device) as board:
            assert board.serial == bridge.simulator.serial
    # Cut at the NUL, the name would open the bridge before it.
    for device in (bridge.node + "\0.other", os.fsencode(bridge.node) + b"\0"):
        with pytest.raises(ValueError, match="^device must not contain a null byte$"):
            krv610h38.open(device=device)


def test_main_calls_end_to_end(bridge, tmp_path):
    with krv610h38.open(device=bridge.node) as board:
        chip = board.chip(2)
        assert set(chip.status()) == {"chip", "channels", "leds", "settings"}
        chip.set("current-limit-ch34", "0.8A")
        assert chip.get("current-limit-ch34") == "0.8A"
        chip.switch([3, 4], True)
        assert chip.status()["channels"] == {"1": False, "2": False, "3": True, "4": True}
        with pytest.raises(krv610h38.BoardRefused, match="cannot be changed while a channel is on"):
            chip.set("current-limit-ch34", "0.3A")
        chip.write(0x1E, 0x0F)
        assert chip.read(0x1E) == 0x0F

        bridge.simulator.set_fault(5, "SPI Watchdog Fault")
        assert "SPI Watchdog Fault" in {fault.name for fault in board.chip(5).faults()}

        samples = list(chip.sense("current", [3, 4], interval=0.02, count=3))
        assert len(samples) == 3 and all(s.unit == "A" and s.values[3] > 0 for s in samples)
        assert not bridge.simulator.sensing
        rows = chip.record("voltage", [3], seconds=0.1, interval=0.02)
        assert rows.dtype.names == ("seconds", "ch3") and rows["seconds"][-1] >= 0.1 and (rows["ch3"] > 0).all()

        chip.switch("all", False)
        board.save(tmp_path / "board.txt")
        board.load(tmp_path / "board.txt")


def test_unplug_during_sense_raises_not_connected(bridge):
    with krv610h38.open(device=bridge.node) as board:
        samples = board.chip(5).sense("voltage", "all", interval=0.02)
        next(samples)
        TESTBED.unplug(bridge.handle)
        with pytest.raises(krv610h38.NotConnected, match="the bridge was unplugged"):
            next(samples)
    TESTBED.replug(bridge.handle)
