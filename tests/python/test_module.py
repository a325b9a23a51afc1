"""The Python module on the simulated board: every call, its errors as
krvctl words them, streams that stop cleanly, and two boards on two threads."""

import _thread
import json
import os
import pathlib
import pydoc
import re
import subprocess
import sys
import threading

import pytest

import krv610h38

HERE = pathlib.Path(__file__).parent
KRVCTL = pathlib.Path(os.environ.get("KRVCTL", HERE.parents[1] / "build" / "krvctl"))


def krvctl(*args, home):
    """krvctl on its own simulated board, kept under home: (exit code, stdout, stderr)."""
    env = dict(os.environ, HOME=str(home), XDG_STATE_HOME=str(home / "state"), XDG_RUNTIME_DIR=str(home))
    done = subprocess.run([str(KRVCTL), "--simulate", *args], capture_output=True, text=True, env=env, timeout=60)
    return done.returncode, done.stdout, done.stderr


def test_status_has_krvctls_keys_and_follows_switch_and_led(krv_board, tmp_path):
    chip = krv_board.chip(2)
    chip.switch([1, 3], True)
    chip.led("5-8", True)
    status = chip.status()
    code, out, _ = krvctl("--json", "status", "2", home=tmp_path)
    assert code == 0
    expected = json.loads(out)
    assert list(status) == list(expected)
    assert list(status["settings"]) == list(expected["settings"])
    assert status["channels"] == {"1": True, "2": False, "3": True, "4": False}
    assert [status["leds"][str(n)] for n in range(1, 9)] == [False] * 4 + [True] * 4
    # The other chip is left alone.
    assert not any(krv_board.chip(5).status()["channels"].values())
    assert [chip["chip"] for chip in krv_board.status()] == [2, 5]


@pytest.mark.parametrize("call, krvctl_args, error", [
    (lambda chip: chip.set("current-limit-ch12", "9A"), ["set", "2", "current-limit-ch12", "9A"], ValueError),
    (lambda chip: chip.get("no-such-setting"), ["get", "2", "no-such-setting"], ValueError),
    (lambda chip: chip.switch("1-7", True), ["switch", "2", "1-7", "on"], ValueError),
    (lambda chip: chip.write(0x21, "1ff"), ["write", "2", "21", "1ff"], ValueError),
    (lambda chip: chip.sense("light", 1), ["sense", "2", "--source", "light", "--channels", "1"], ValueError),
])
def test_bad_arguments_raise_value_error_with_krvctls_message(krv_board, tmp_path, call, krvctl_args, error):
    with pytest.raises(error) as raised:
        call(krv_board.chip(2))
    code, _, err = krvctl(*krvctl_args, home=tmp_path)
    assert code == raised.value.exit_code == 2
    assert err.strip() == "krvctl: %s: %s" % (krvctl_args[0], raised.value)


def test_set_then_get_and_refusal_while_a_channel_is_on(krv_board, tmp_path):
    chip = krv_board.chip(5)
    chip.set("current-limit-ch12", "1.2A")
    assert chip.get("current-limit-ch12") == "1.2A"
    assert chip.get("current-limit-ch34") == "0.3A"
    chip.switch(1, True)
    with pytest.raises(krv610h38.BoardRefused) as refused:
        chip.set("parallel-ch12", "checked")
    assert refused.value.exit_code == 1
    krvctl("switch", "5", "1", "on", home=tmp_path)
    code, _, err = krvctl("set", "5", "parallel-ch12", "checked", home=tmp_path)
    assert code == 1 and err.strip() == "krvctl: set: %s" % refused.value
    assert chip.get("parallel-ch12") == "unchecked"


def test_help_lists_every_setting_with_its_values(tmp_path):
    text = pydoc.render_doc(krv610h38.Chip.set, renderer=pydoc.plaintext)
    _, out, _ = krvctl("set", "--help", home=tmp_path)
    listed = out[out.index("Settings and their values:"):]
    for line in listed.splitlines():
        assert line.strip() in text


def test_read_and_write_registers(krv_board):
    chip = krv_board.chip(2)
    chip.write(0x21, 0x05)
    assert chip.read(0x21) == 0x05
    assert chip.read("0x21") == 0x05
    # The register holds the setting the settings read in words.
    chip.write(0x21, 0x00)
    assert chip.get("current-limit-ch12") == "0.3A"


def test_faults_count_rises_and_keep_the_time_seen(krv_board):
    chip = krv_board.chip(2)
    simulator = krv_board.simulator
    assert [f.name for f in chip.faults() if f.name == "SPI Communication Error"] == []
    simulator.set_fault(2, "SPI Communication Error")
    first = {f.name: f for f in chip.faults()}["SPI Communication Error"]
    assert first.count == 1 and first.last_seen is not None
    assert first.description
    simulator.set_fault(2, "spiFault", present=False)
    assert "SPI Communication Error" not in {f.name for f in chip.faults()}
    simulator.set_fault(2, "SPI Communication Error")
    second = {f.name: f for f in chip.faults()}["SPI Communication Error"]
    assert second.count == 2 and second.last_seen >= first.last_seen
    # The other chip has not got it.
    assert "SPI Communication Error" not in {f.name for f in krv_board.chip(5).faults()}
    with pytest.raises(ValueError):
        simulator.set_fault(2, "no such fault")


def test_watch_faults_gives_each_rise_and_recovery_in_order(krv_board):
    simulator = krv_board.simulator
    # The demo board starts from a power-on reset; this test is about the watchdog.
    simulator.clear_faults(5)
    edges = krv_board.watch_faults(chips=5, interval=0.05)
    simulator.set_fault(5, "SPI Watchdog Fault")
    rise = next(edges)
    assert (rise.chip, rise.edge, rise.fault) == (5, "rise", "SPI Watchdog Fault")
    assert rise.message == "Global SPI watchdog fault detected."
    simulator.set_fault(5, "SPI Watchdog Fault", present=False)
    recovery = next(edges)
    assert (recovery.edge, recovery.fault) == ("recovery", "SPI Watchdog Fault")
    assert recovery.time >= rise.time


def test_sense_gives_rows_in_the_sources_unit_and_stops_streaming(krv_board):
    chip = krv_board.chip(2)
    simulator = krv_board.simulator
    chip.switch([1, 2], True)
    samples = list(chip.sense("current", [1, 2, 4], interval=0.02, count=4))
    assert len(samples) == 4
    assert all(sample.unit == "A" for sample in samples)
    assert all(list(sample.values) == [1, 2, 4] for sample in samples)
    assert all(sample.values[1] > 0 and sample.values[4] == 0 for sample in samples)
    assert [s.seconds for s in samples] == sorted(s.seconds for s in samples)
    assert not simulator.sensing
    # A loop that breaks stops the stream as well.
    for sample in chip.sense("voltage", "all", interval=0.02):
        assert sample.unit == "V"
        assert simulator.sensing
        break
    assert not simulator.sensing


def test_record_returns_an_array_with_a_time_column(krv_board):
    chip = krv_board.chip(2)
    chip.switch("all", True)
    rows = chip.record("temperature", [1, 3], seconds=0.2, interval=0.02)
    assert rows.dtype.names == ("seconds", "ch1", "ch3")
    # Rows until the time asked for has passed, each later than the one before.
    assert len(rows) >= 2 and rows["seconds"][-2] < 0.2 <= rows["seconds"][-1]
    assert (rows["seconds"][1:] > rows["seconds"][:-1]).all()
    assert (rows["ch1"] > 0).all()
    assert krv610h38.Chip.unit("temperature") == "\u00b0C"
    assert not krv_board.simulator.sensing


def test_unplug_during_sense_raises_not_connected(krv_board):
    samples = krv_board.chip(2).sense("current", 1, interval=0.02)
    next(samples)
    krv_board.simulator.unplug()
    with pytest.raises(krv610h38.NotConnected, match="sense read failed: the bridge was unplugged"):
        next(samples)


def _interrupt_main_once_waiting_in(function_name):
    """Ctrl+C for the main thread once its innermost Python frame is function_name."""
    main = threading.main_thread().ident
    while True:
        frame = sys._current_frames().get(main)
        if frame is not None and frame.f_code.co_name == function_name:
            _thread.interrupt_main()
            return
        threading.Event().wait(0.005)


def test_keyboard_interrupt_during_sense_stops_the_stream(krv_board):
    simulator = krv_board.simulator
    # Long enough that the interrupt lands while the stream waits for its next row.
    samples = krv_board.chip(2).sense("current", 1, interval=600)
    assert simulator.sensing
    with pytest.raises(KeyboardInterrupt):
        threading.Thread(target=_interrupt_main_once_waiting_in, args=("_samples",)).start()
        next(samples)
    assert not simulator.sensing


def test_save_and_load_a_file_the_window_wrote(krv_board, tmp_path):
    window_file = HERE / "data" / "window-saved.txt"
    krv_board.load(window_file)
    saved = tmp_path / "again.txt"
    krv_board.save(saved)
    assert saved.read_bytes() == window_file.read_bytes()
    # krvctl saves the same board to the same bytes.
    krvctl("load", str(window_file), home=tmp_path)
    krvctl("save", str(tmp_path / "krvctl.txt"), home=tmp_path)
    assert (tmp_path / "krvctl.txt").read_bytes() == saved.read_bytes()


@pytest.mark.parametrize("contents, message", [
    (None, "No such file or directory"),
    (b"not a configuration\r\n", "File is in wrong format."),
])
def test_bad_files_raise_file_refused_and_change_nothing(krv_board, tmp_path, contents, message):
    path = tmp_path / "bad.txt"
    if contents is not None:
        path.write_bytes(contents)
    before = krv_board.status()
    with pytest.raises(krv610h38.FileRefused, match=message):
        krv_board.load(path)
    assert krv_board.status() == before


def test_load_refused_while_a_channel_is_on(krv_board):
    krv_board.chip(5).switch(4, True)
    with pytest.raises(krv610h38.BoardRefused, match="Cannot load configuration while channels are enabled"):
        krv_board.load(HERE / "data" / "window-saved.txt")


def test_closed_and_absent_boards_raise_not_connected(tmp_path):
    with krv610h38.open(simulate=True) as board:
        chip = board.chip(2)
    with pytest.raises(krv610h38.NotConnected, match="the board is closed"):
        chip.status()
    with pytest.raises(krv610h38.NotConnected, match="no bridge at /dev/no-such-node"):
        krv610h38.open(device="/dev/no-such-node")
    with pytest.raises(ValueError):
        krv610h38.open(simulate=True).chip(3)


def test_trace_records_the_traffic(tmp_path):
    trace = tmp_path / "trace.txt"
    with krv610h38.open(simulate=True, trace=trace) as board:
        board.chip(2).status()
    lines = trace.read_text().splitlines()
    assert lines[0] == "# KRV610H38 bridge traffic"
    assert re.fullmatch(r"# program: krv610h38 Python module \d+\.\d+\.\d+", lines[1])
    assert lines[2] == "# bridge: simulated board SIM00001"
    assert re.fullmatch(r"# started: \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z", lines[3])
    assert any(" ms  OUT 0x3F " in line for line in lines[4:])
    with pytest.raises(krv610h38.FileRefused):
        krv610h38.open(simulate=True, trace=tmp_path / "no-such-folder" / "trace.txt")


def test_two_threads_on_two_bridges_at_once():
    boards = [krv610h38.open(simulate=True, serial="KRV-A"), krv610h38.open(simulate=True, serial="KRV-B")]
    assert [board.serial for board in boards] == ["KRV-A", "KRV-B"]
    errors = []
    both_running = threading.Barrier(2, timeout=60)

    def work(board, setting_value, led):
        try:
            chip = board.chip(2)
            both_running.wait()
            for _ in range(20):
                chip.set("current-limit-ch12", setting_value)
                chip.led(led, True)
                assert chip.get("current-limit-ch12") == setting_value
                samples = list(chip.sense("current", 1, interval=0.01, count=2))
                assert len(samples) == 2
            assert [n for n, on in chip.status()["leds"].items() if on] == [str(led)]
        except Exception as error:  # handed to the main thread
            errors.append(error)

    threads = [threading.Thread(target=work, args=(boards[0], "1.2A", 1)),
               threading.Thread(target=work, args=(boards[1], "0.6A", 8))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(timeout=120)
    for board in boards:
        board.close()
    assert not errors
    assert not any(thread.is_alive() for thread in threads)
