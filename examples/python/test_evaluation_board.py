"""An example lab suite for the KRV610H38 evaluation board.

Runs on a fresh simulated board per test; give --krv-device /dev/hidrawN or
--krv-serial SERIAL to run it on a real bridge (tests marked krv_real run
only then).
"""

import pytest

import krv610h38

CHANNELS = [1, 2, 3, 4]


@pytest.fixture
def chip(krv_board):
    chip = krv_board.chip(2)
    yield chip
    chip.switch("all", False)


@pytest.mark.parametrize("limit", ["0.3A", "1.2A", "2.6A"])
def test_current_limit_is_kept(chip, limit):
    chip.set("current-limit-ch12", limit)
    assert chip.get("current-limit-ch12") == limit


def test_settings_are_locked_while_a_channel_is_on(chip):
    chip.switch(1, True)
    with pytest.raises(krv610h38.BoardRefused):
        chip.set("current-limit-ch12", "0.6A")


def test_every_channel_switches_alone(chip):
    for channel in CHANNELS:
        chip.switch(channel, True)
        on = [n for n, state in chip.status()["channels"].items() if state]
        assert on == [str(channel)]
        chip.switch(channel, False)


def test_loaded_channels_draw_current_and_stay_below_the_limit(chip):
    chip.set("current-limit-ch12", "1.2A")
    chip.switch([1, 2], True)
    rows = chip.record("current", [1, 2], seconds=1.0)
    assert len(rows) >= 3
    assert (rows["ch1"] > 0).all() and (rows["ch2"] > 0).all()
    assert rows["ch1"].max() <= 1.2


def test_junction_temperature_stays_in_range(chip):
    chip.switch(CHANNELS, True)
    for sample in chip.sense("temperature", CHANNELS, count=3):
        assert sample.unit == "\u00b0C"
        assert all(-40 <= value <= 150 for value in sample.values.values())


def test_no_fault_is_present_on_a_quiet_board(krv_board):
    for address in (2, 5):
        names = {fault.name for fault in krv_board.chip(address).faults()}
        assert not names - {"Power on Reset (POR)"}


def test_configuration_survives_a_save_and_load(krv_board, tmp_path):
    krv_board.chip(5).set("watchdog-timeout", krv_board.chip(5).get("watchdog-timeout"))
    before = krv_board.status()
    krv_board.save(tmp_path / "bench.txt")
    krv_board.load(tmp_path / "bench.txt")
    assert krv_board.status() == before


@pytest.mark.krv_real
def test_bridge_reports_a_serial(krv_board):
    assert krv_board.serial
