"""The Python module given what it should not take: wrong types, NUL bytes,
huge numbers, bytes where a word is expected, paths that are not UTF-8. Each
is refused with TypeError or ValueError (or the BoardError kind krvctl would
give) on one line naming what was wrong, and nothing reaches the bridge; a
path is taken as open() takes it."""

import itertools
import os

import pytest

import krv610h38


def one_line(error):
    text = str(error)
    return bool(text) and "\n" not in text


def refused_before_sending(board, call, error_type):
    """Runs call on board; the error it raised, after checking that the
    simulated bridge received nothing meanwhile."""
    received = board.simulator.commands_received
    with pytest.raises(error_type) as raised:
        call(board)
    assert board.simulator.commands_received == received, "something was sent"
    assert one_line(raised.value), repr(str(raised.value))
    return raised.value


WRONG_TYPES = [
    ("set-setting-bytes", lambda b: b.chip(2).set(b"current-limit-ch12", "1.2A"), "setting"),
    ("set-value-bytes", lambda b: b.chip(2).set("current-limit-ch12", b"1.2A"), "value"),
    ("set-value-none", lambda b: b.chip(2).set("current-limit-ch12", None), "value"),
    ("get-setting-bytes", lambda b: b.chip(2).get(b"current-limit-ch12"), "setting"),
    ("get-setting-int", lambda b: b.chip(2).get(7), "setting"),
    ("switch-channels-bytes", lambda b: b.chip(2).switch(b"1", True), "channels"),
    ("switch-channel-float", lambda b: b.chip(2).switch([1, 1.5], True), "channels"),
    ("switch-channel-str-in-list", lambda b: b.chip(2).switch(["1"], True), "channels"),
    ("led-none", lambda b: b.chip(2).led(None, True), "LEDs"),
    ("sense-source-bytes", lambda b: b.chip(2).sense(b"current", 1), "source"),
    ("sense-interval-str", lambda b: b.chip(2).sense("current", 1, interval="0.3"), "interval"),
    ("sense-interval-bytes", lambda b: b.chip(2).sense("current", 1, interval=b"1"), "interval"),
    ("record-seconds-str", lambda b: b.chip(2).record("current", 1, seconds="1"), "seconds"),
    ("record-source-bytes", lambda b: b.chip(2).record(b"current", 1, seconds=1), "source"),
    ("unit-source-bytes", lambda b: krv610h38.Chip.unit(b"current"), "source"),
    ("watch-chips-bytes", lambda b: b.watch_faults(b"5"), "chips"),
    ("watch-chips-float", lambda b: b.watch_faults(5.0), "chips"),
    ("watch-interval-str", lambda b: b.watch_faults(5, interval="1"), "interval"),
    ("save-path-int", lambda b: b.save(3), "path"),
    ("load-path-none", lambda b: b.load(None), "path"),
]


@pytest.mark.parametrize("call, operand", [case[1:] for case in WRONG_TYPES], ids=[case[0] for case in WRONG_TYPES])
def test_arguments_of_the_wrong_type_raise_type_error_naming_them(krv_board, call, operand):
    error = refused_before_sending(krv_board, call, TypeError)
    assert str(error).startswith(operand + " "), str(error)


BAD_VALUES = [
    ("set-setting-nul", lambda b: b.chip(2).set("current-limit-ch12\0", "1.2A"), "setting"),
    # C++ would read the value up to the NUL: 1.2A, set without a word of warning.
    ("set-value-nul", lambda b: b.chip(2).set("current-limit-ch12", "1.2A\0junk"), "value"),
    ("set-value-surrogate", lambda b: b.chip(2).set("current-limit-ch12", "1.2A\udcff"), "value"),
    ("set-value-huge", lambda b: b.chip(2).set("current-limit-ch12", 10 ** 5000), "value"),
    ("get-setting-lone-surrogate", lambda b: b.chip(2).get("current-limit-ch12\ud800"), "setting"),
    ("switch-channel-true", lambda b: b.chip(2).switch([1, True], True), "channels"),
    ("switch-channel-huge", lambda b: b.chip(2).switch(2 ** 100, True), "channels"),
    ("switch-channels-nul", lambda b: b.chip(2).switch("1\0", True), "channels"),
    # An endless iterator is refused instead of read for ever.
    ("led-endless", lambda b: b.chip(2).led(itertools.count(1), True), "LEDs"),
    ("sense-interval-nan", lambda b: b.chip(2).sense("current", 1, interval=float("nan")), "interval"),
    ("sense-interval-huge", lambda b: b.chip(2).sense("current", 1, interval=2 ** 2000), "interval"),
    ("sense-interval-negative", lambda b: b.chip(2).sense("current", 1, interval=-1), "interval"),
    # A recording without end would never return.
    ("record-seconds-infinite", lambda b: b.chip(2).record("current", 1, seconds=float("inf")), "seconds"),
    ("watch-chips-7", lambda b: b.watch_faults(7), "chips"),
    ("watch-chips-true", lambda b: b.watch_faults(True), "chips"),
    ("watch-interval-infinite", lambda b: b.watch_faults(5, interval=float("inf")), "interval"),
    ("chip-float", lambda b: b.chip(2.0), "chip"),
    ("chip-true", lambda b: b.chip(True), "chip"),
]


@pytest.mark.parametrize("call, operand", [case[1:] for case in BAD_VALUES], ids=[case[0] for case in BAD_VALUES])
def test_bad_values_raise_value_error_naming_them(krv_board, call, operand):
    error = refused_before_sending(krv_board, call, ValueError)
    assert str(error).startswith(operand + " "), str(error)


OPENS = [
    ("simulate-str", dict(simulate="no"), TypeError, "simulate"),
    ("serial-bytes", dict(simulate=True, serial=b"KRV-1"), TypeError, "serial"),
    ("serial-nul", dict(simulate=True, serial="KRV-1\0"), ValueError, "serial"),
    ("device-int", dict(device=3), TypeError, "device"),
    ("device-nul", dict(device="/dev/hidraw0\0"), ValueError, "device"),
    ("device-lone-surrogate", dict(device="/dev/hidraw\ud800"), ValueError, "device"),
    ("trace-float", dict(simulate=True, trace=1.5), TypeError, "trace"),
]


@pytest.mark.parametrize("arguments, error_type, operand", [case[1:] for case in OPENS],
                         ids=[case[0] for case in OPENS])
def test_open_refuses_what_it_cannot_take_as_given(arguments, error_type, operand):
    with pytest.raises(error_type) as raised:
        krv610h38.open(**arguments)
    assert str(raised.value).startswith(operand + " ") and one_line(raised.value), str(raised.value)


REMOTES = [
    ("serial-bytes", dict(serial=b"KRV-1"), TypeError, "serial"),
    ("serial-wildcard", dict(serial="KRV-+"), ValueError, "serial"),
    ("serial-level", dict(serial="KRV/1"), ValueError, "serial"),
    ("serial-nul", dict(serial="KRV\0"), ValueError, "serial"),
    ("prefix-wildcard", dict(prefix="lab/#"), ValueError, "prefix"),
    ("broker-bytes", dict(broker=b"mqtt://127.0.0.1:1883"), TypeError, "broker"),
    ("broker-port-too-big", dict(broker="mqtt://127.0.0.1:99999"), ValueError, "broker"),
    ("broker-port-not-a-number", dict(broker="mqtt://127.0.0.1:http"), ValueError, "broker"),
    ("username-bytes", dict(username=b"operator"), TypeError, "username"),
    ("password-bytes", dict(username="operator", password=b"secret"), TypeError, "password"),
    ("timeout-str", dict(timeout="2"), TypeError, "timeout"),
    ("timeout-nan", dict(timeout=float("nan")), ValueError, "timeout"),
    ("timeout-zero", dict(timeout=0), ValueError, "timeout"),
    ("timeout-huge", dict(timeout=1e300), ValueError, "timeout"),
    ("cafile-nul", dict(broker="mqtts://127.0.0.1:1", cafile="ca.pem\0"), ValueError, "cafile"),
]


@pytest.mark.parametrize("arguments, error_type, operand", [case[1:] for case in REMOTES],
                         ids=[case[0] for case in REMOTES])
def test_remote_refuses_what_it_cannot_take_before_connecting(arguments, error_type, operand):
    # Port 1 on loopback: a check that let an argument through would meet no
    # broker there and raise NotConnected instead.
    given = dict(serial="KRV-1", broker="mqtt://127.0.0.1:1", timeout=2)
    given.update(arguments)
    with pytest.raises(error_type) as raised:
        krv610h38.remote(**given)
    assert str(raised.value).startswith(operand + " ") and one_line(raised.value), str(raised.value)


REGISTER_OPERANDS = [
    ("read-zz", lambda c: c.read("zz"), "register"),
    ("read-three-digits", lambda c: c.read("100"), "register"),
    ("read-0x1FF", lambda c: c.read("0x1FF"), "register"),
    ("read-minus-1", lambda c: c.read(-1), "register"),
    ("read-256", lambda c: c.read(256), "register"),
    ("read-true", lambda c: c.read(True), "register"),
    ("read-huge", lambda c: c.read(2 ** 100), "register"),
    ("read-float", lambda c: c.read(1.5), "register"),
    ("read-bytes", lambda c: c.read(b"2e"), "register"),
    ("read-nul", lambda c: c.read("2e\0"), "register"),
    ("write-register-minus-1", lambda c: c.write(-1, 1), "register"),
    ("write-register-0x1FF", lambda c: c.write("0x1FF", 1), "register"),
    ("write-register-none", lambda c: c.write(None, 1), "register"),
    ("write-value-256", lambda c: c.write(0x21, 256), "value"),
    ("write-value-zz", lambda c: c.write(0x21, "zz"), "value"),
    ("write-value-three-digits", lambda c: c.write(0x21, "100"), "value"),
    ("write-value-true", lambda c: c.write(0x21, True), "value"),
    ("write-value-float", lambda c: c.write(0x21, 1.5), "value"),
    ("write-value-huge", lambda c: c.write(0x21, -2 ** 100), "value"),
]


@pytest.mark.parametrize("call, operand", [case[1:] for case in REGISTER_OPERANDS],
                         ids=[case[0] for case in REGISTER_OPERANDS])
def test_register_operands_outside_one_byte_are_refused_naming_the_operand(krv_board, call, operand):
    chip = krv_board.chip(2)
    chip.write(0x21, 0x05)
    error = refused_before_sending(krv_board, lambda board: call(chip), ValueError)
    assert str(error).startswith(operand + " "), str(error)
    assert chip.read(0x21) == 0x05


def test_register_operands_are_an_int_or_one_or_two_hex_digits(krv_board):
    chip = krv_board.chip(2)
    chip.write(46, 10)              # an int is a number: 46 is register 0x2E
    assert [chip.read(0x2E), chip.read("2e"), chip.read("2E"), chip.read("0x2E")] == [10] * 4
    chip.write("0x2E", "0A")
    assert chip.read(46) == 0x0A
    chip.write("2e", "5")
    assert chip.read(0x2E) == 5
    chip.write(0x2E, 255)
    assert chip.read(0x2E) == 0xFF


def test_paths_are_taken_as_open_takes_them(krv_board, tmp_path):
    folder = os.fsencode(tmp_path)
    # A name that is not UTF-8 is used as it is, given as bytes or as the str
    # os.fsdecode makes of it; either way it names the same file.
    raw = os.path.join(folder, b"bench-\xff.txt")
    krv_board.save(raw)
    assert os.listdir(folder) == [b"bench-\xff.txt"]
    krv_board.chip(2).set("current-limit-ch12", "2.6A")
    krv_board.load(os.fsdecode(raw))
    assert krv_board.chip(2).get("current-limit-ch12") == "1.0A"
    krv_board.save(tmp_path / "again.txt")
    assert (tmp_path / "again.txt").read_bytes() == open(raw, "rb").read()


@pytest.mark.parametrize("name", ["cut.txt\0.bak", b"cut.txt\0.bak", "bench-\ud800.txt"],
                         ids=["str-with-nul", "bytes-with-nul", "lone-surrogate"])
def test_a_path_that_names_no_file_is_refused_and_writes_nothing(krv_board, tmp_path, name):
    path = os.path.join(os.fsencode(tmp_path) if isinstance(name, bytes) else str(tmp_path), name)
    with pytest.raises(ValueError) as raised:
        krv_board.save(path)
    assert str(raised.value).startswith("path ") and one_line(raised.value)
    assert os.listdir(tmp_path) == []
    with pytest.raises(ValueError):
        krv_board.load(path)


def test_errors_that_quote_a_name_not_in_utf8_are_one_line_strings(krv_board, tmp_path):
    missing = os.path.join(os.fsencode(tmp_path), b"gone-\xff\n.txt")
    with pytest.raises(krv610h38.FileRefused) as raised:
        krv_board.load(missing)
    assert one_line(raised.value) and "gone-" in str(raised.value)
    with pytest.raises(krv610h38.NotConnected, match="no bridge at /dev/no-such-node") as raised:
        krv610h38.open(device=b"/dev/no-such-node\xff")
    assert one_line(raised.value)


def test_a_trace_path_in_bytes_is_written_where_it_names(tmp_path):
    trace = os.path.join(os.fsencode(tmp_path), b"trace-\xff.txt")
    with krv610h38.open(simulate=True, trace=trace) as board:
        board.chip(2).status()
    assert os.listdir(os.fsencode(tmp_path)) == [b"trace-\xff.txt"]
    assert open(trace, "rb").read().startswith(b"# KRV610H38 bridge traffic")
