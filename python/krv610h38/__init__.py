"""The KRV610H38 evaluation board from Python.

Every call does what the same ``krvctl`` command does, on a bridge the script
keeps open: the same checks, the same results, the same one-line errors.

Example::

    import krv610h38

    with krv610h38.open(simulate=True) as board:
        chip = board.chip(2)
        chip.set("current-limit-ch12", "1.2A")
        chip.switch([1, 2], True)
        for sample in chip.sense("current", [1, 2], count=5):
            print(sample.seconds, sample.values, sample.unit)

Errors raise :class:`BoardRefused`, :class:`NoAnswer`, :class:`NotConnected`
or :class:`FileRefused` (all :class:`BoardError`, exit code 1 in ``krvctl``),
or :class:`ValueError` for a bad argument (exit code 2), each with a one-line
message. An argument of the wrong type raises :class:`TypeError`: names and
words are ``str`` (``bytes`` are refused, not read as their repr); paths are
``str``, ``bytes`` or :class:`os.PathLike`, as :func:`open` takes them. Text
with a NUL, or a ``str`` with no UTF-8 form, is a :class:`ValueError`: nothing
is ever sent for a shortened or altered argument.
"""

from __future__ import annotations

import json as _json
import os as _os
import threading as _threading
import time as _time
from dataclasses import dataclass as _dataclass
from datetime import datetime as _datetime, timezone as _timezone
from typing import Dict, Iterable, Iterator, List, Optional, Union

from . import _arguments as _check
from . import _krv610h38 as _core
from ._krv610h38 import BoardError, BoardRefused, FileRefused, NoAnswer, NotConnected, Simulator

__all__ = [
    "BoardError", "BoardRefused", "NoAnswer", "NotConnected", "FileRefused",
    "Board", "Chip", "Sample", "Fault", "FaultEdge", "Simulator",
    "list_bridges", "open", "remote",
]

Items = Union[int, str, Iterable[int]]
Path = Union[str, bytes, "_os.PathLike[str]", "_os.PathLike[bytes]"]


def _when(epoch_seconds: Optional[float]) -> Optional[_datetime]:
    if epoch_seconds is None:
        return None
    return _datetime.fromtimestamp(epoch_seconds, _timezone.utc)


def _on_off(on: bool) -> str:
    if not isinstance(on, bool):
        raise ValueError("on must be True or False, not %s" % _check.shown(on))
    return "on" if on else "off"


@_dataclass(frozen=True)
class Sample:
    """One row of a chip's sense stream."""

    time: _datetime                 #: when it was read (UTC)
    seconds: float                  #: since the stream started
    values: Dict[int, float]        #: by channel, in ``unit``
    unit: str                       #: "A", "°C" or "V"


@_dataclass(frozen=True)
class Fault:
    """A fault present on a chip now."""

    name: str
    description: str
    count: int                          #: rising edges this board object has seen
    last_seen: Optional[_datetime]      #: the last rising edge it saw (UTC)


@_dataclass(frozen=True)
class FaultEdge:
    """One rise or recovery of a fault, as ``krvctl faults --watch --json`` prints it."""

    time: _datetime
    chip: int
    edge: str          #: "rise" or "recovery"
    fault: str
    message: str       #: the line the window's log shows


def list_bridges() -> List[dict]:
    """Every bridge on this computer, as ``krvctl --json list`` prints them.

    Example::

        for bridge in krv610h38.list_bridges():
            print(bridge["node"], bridge.get("serial"))
    """
    return _json.loads(_core.list_bridges_json())


def open(simulate: bool = False, device: Optional[Path] = None, serial: Optional[str] = None,
         trace: Optional[Path] = None) -> "Board":
    """Opens a bridge: the first found, the one at ``device`` (a node as
    :func:`list_bridges` names it), the one with ``serial``, or with
    ``simulate=True`` a simulated board of this board object's own. With
    ``trace``, every report to and from the bridge goes to that file.

    ``simulate`` is a bool; ``device`` and ``trace`` are paths (str, bytes or
    os.PathLike, used as the bytes the system names them by); ``serial`` is a
    str. Anything else raises TypeError, a NUL in any of them ValueError.

    Example::

        with krv610h38.open(simulate=True) as board:
            print(board.chip(5).status())
    """
    if not isinstance(simulate, bool):
        raise TypeError("simulate must be True or False, not %s" % type(simulate).__name__)
    return Board(_Local(_core.open_board(
        simulate,
        None if device is None else _check.path(device, "device"),
        None if serial is None else _check.text(serial, "serial"),
        None if trace is None else _check.path(trace, "trace"))))


def remote(serial: str, broker: str = "mqtt://localhost:1883", username: Optional[str] = None,
           password: Optional[str] = None, prefix: str = "krv610h38", timeout: float = 10.0,
           cafile: Optional[Path] = None) -> "Board":
    """Opens a bridge that a ``krvctl agent`` serves on an MQTT broker, by its
    serial: the same :class:`Board` and :class:`Chip` calls as a local bridge,
    each one a request the agent answers as ``krvctl`` would. File names given
    to :meth:`Board.save` and :meth:`Board.load` are plain names in the
    agent's folder. Needs python3-paho-mqtt.

    ``serial`` and ``prefix`` are topic levels (no + or #; a serial has no /
    either); ``timeout`` bounds each call in seconds. A call while the broker
    is gone, or one it leaves unanswered by going, raises :class:`NotConnected`
    (within ``timeout``); a call the agent leaves unanswered raises
    :class:`NoAnswer`. The connection comes back by itself with the broker.

    Example::

        with krv610h38.remote("KRV-0042", broker="mqtt://rack-pc:1883",
                              username="operator", password="secret") as board:
            board.chip(2).switch("all", False)
    """
    from ._remote import RemoteBoard
    _check.topic_levels(serial, "serial", one=True)
    _check.topic_levels(prefix, "prefix", one=False)
    _check.text(broker, "broker")
    if username is not None:
        _check.topic_levels(username, "username", one=True)   # it names the reply topic
    if password is not None:
        _check.text(password, "password")
    seconds = _check.seconds(timeout, "timeout")
    if not 0 < seconds <= _threading.TIMEOUT_MAX:
        raise ValueError("timeout must be more than 0 and at most %d seconds, not %s"
                         % (_threading.TIMEOUT_MAX, _check.shown(timeout)))
    if cafile is not None:
        cafile = _os.fsdecode(_check.path(cafile, "cafile"))
    return Board(RemoteBoard(serial, broker, username, password, prefix, seconds, cafile))


class _Local:
    """A bridge opened in this process: the core's calls as they are."""

    def __init__(self, opened):
        self._opened = opened

    def run(self, command, chip="", name="", value=""):
        return self._opened.run(command, chip, name, value)

    def file_name(self, path):
        return path   # the bytes themselves: the core opens what the system names

    def faults(self, chip):
        return self._opened.faults(chip)

    def sense_stream(self, chip, source, channels, interval):
        return _core.SenseStream(self._opened, chip, source, channels, interval)

    def fault_stream(self, chips, interval):
        return _core.FaultStream(self._opened, chips, interval)

    def close(self):
        self._opened.close()

    @property
    def serial(self):
        return self._opened.serial

    @property
    def simulator(self):
        return self._opened.simulator


class Board:
    """An open bridge with its two chips. Use it as a context manager, or
    call :meth:`close`."""

    def __init__(self, opened):
        self._board = opened

    def __enter__(self) -> "Board":
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def close(self) -> None:
        """Closes the bridge; later calls raise :class:`NotConnected`.

        Example::

            board = krv610h38.open(simulate=True)
            board.close()
        """
        self._board.close()

    @property
    def serial(self) -> str:
        """The bridge's serial number ("" when it has none)."""
        return self._board.serial

    @property
    def simulator(self) -> Optional[Simulator]:
        """The simulated board's knobs (faults, loads, unplug), or None on a real bridge.

        Example::

            board.simulator.set_fault(2, "Power on Reset (POR)")
        """
        return self._board.simulator

    def chip(self, address: int) -> "Chip":
        """The chip at SPI address 2 or 5 (an int; another number raises ValueError).

        Example::

            chip = board.chip(2)
        """
        if isinstance(address, bool) or not isinstance(address, int) or address not in (2, 5):
            raise ValueError("chip must be 2 or 5, not %s" % _check.shown(address))
        return Chip(self, int(address))

    def status(self) -> List[dict]:
        """Both chips' status, as ``krvctl --json status both``.

        Example::

            for chip in board.status():
                print(chip["chip"], chip["channels"])
        """
        return _json.loads(self._board.run("status", "both"))

    def save(self, path: Path) -> None:
        """Saves both chips' configuration to a file in the window's format (``krvctl save``).
        ``path`` is taken as :func:`open` takes it (str, bytes or os.PathLike; a
        NUL in it raises ValueError).

        Example::

            board.save("bench.txt")
        """
        self._board.run("save", "", self._board.file_name(_check.path(path)))

    def load(self, path: Path) -> None:
        """Loads both chips' configuration from a file the window or :meth:`save` wrote
        (``krvctl load``); refused while a channel is on, and nothing is written
        unless the whole file parses. ``path`` is taken as in :meth:`save`.

        Example::

            board.load("bench.txt")
        """
        self._board.run("load", "", self._board.file_name(_check.path(path)))

    def watch_faults(self, chips: Union[int, str] = "both", interval: float = 0.5) -> Iterator[FaultEdge]:
        """Every rise and recovery of a fault, as they happen (``krvctl faults --watch``).
        Runs until the loop breaks; raises :class:`NotConnected` when the bridge is unplugged.
        ``chips`` is 2, 5 or "both"; ``interval`` a number of seconds, 0.01 or more.

        Example::

            for edge in board.watch_faults():
                print(edge.time, edge.chip, edge.message)
                break
        """
        return self._edges(self._board.fault_stream(_check.chips(chips), _check.seconds(interval, "interval")))

    @staticmethod
    def _edges(stream) -> Iterator[FaultEdge]:
        while True:
            for edge in stream.next():
                yield FaultEdge(time=_when(edge["time"]), chip=edge["chip"], edge=edge["edge"],
                                fault=edge["fault"], message=edge["message"])


class Chip:
    """One of the board's two chips."""

    def __init__(self, board: Board, address: int):
        self._owner = board
        self._board = board._board
        self.address = address

    def __repr__(self) -> str:
        return "<krv610h38.Chip %d>" % self.address

    def _run(self, command: str, name: str = "", value: str = "") -> str:
        return self._board.run(command, str(self.address), name, value)

    def _stream(self, source, channels, interval):
        return self._board.sense_stream(str(self.address), _check.text(source, "source"),
                                        _check.items(channels, "channels"), _check.seconds(interval, "interval"))

    def status(self) -> dict:
        """Switch state, LEDs and every setting in words, as ``krvctl --json status``.

        Example::

            status = chip.status()
            status["channels"]["1"], status["settings"]["current-limit-ch12"]
        """
        return _json.loads(self._run("status"))

    def get(self, setting: str) -> str:
        """One setting's value in words (``krvctl get``). ``setting`` is a str.

        Example::

            chip.get("current-limit-ch12")
        """
        return _json.loads(self._run("get", _check.text(setting, "setting")))["value"]

    def set(self, setting: str, value: Union[str, int, float]) -> None:
        """Changes one setting (``krvctl set``); the other bits of its register keep
        what the chip holds. Some settings are refused while a channel is on.
        ``setting`` is a str, ``value`` a str (or a number, written out); bytes
        raise TypeError, a value the setting does not take ValueError.

        Example::

            chip.set("current-limit-ch12", "1.2A")

        """
        self._run("set", _check.text(setting, "setting"), _check.setting_value(value))

    def switch(self, channels: Items, on: bool) -> None:
        """Switches channels on or off (``krvctl switch``): 1, [1, 2], "1-4" or "all";
        ``on`` is True or False.

        Example::

            chip.switch([1, 2], True)
        """
        self._run("switch", _check.items(channels, "channels"), _on_off(on))

    def led(self, leds: Items, on: bool) -> None:
        """Switches LEDs 1 to 8 on or off (``krvctl led``).

        Example::

            chip.led("1-8", False)
        """
        self._run("led", _check.items(leds, "LEDs"), _on_off(on))

    def read(self, register: Union[int, str]) -> int:
        """One register's value as it reads back now (``krvctl read``). ``register``
        is an int 0 to 255 or one or two hex digits in a str ("2e", "0x2E");
        anything else raises ValueError naming the register, and nothing is sent.

        Example::

            chip.read(0x2E)
        """
        return _json.loads(self._run("read", _check.register_operand(register, "register")))["value"]

    def write(self, register: Union[int, str], value: Union[int, str]) -> None:
        """Writes one register, with the register console's refusals (``krvctl write``).
        ``register`` and ``value`` are each an int 0 to 255 or one or two hex
        digits in a str; anything else raises ValueError naming which, and
        nothing is sent.

        Example::

            chip.write(0x21, 0x05)
        """
        self._run("write", _check.register_operand(register, "register"), _check.register_operand(value, "value"))

    def faults(self) -> List[Fault]:
        """The faults present now, each with how often this board object has seen
        it rise and when it last did.

        Example::

            [fault.name for fault in chip.faults()]
        """
        return [Fault(name=f["name"], description=f["description"], count=f["count"],
                      last_seen=_when(f["last_seen"]))
                for f in self._board.faults(self.address)]

    def sense(self, source: str, channels: Items, interval: float = 0.3,
              count: Optional[int] = None) -> Iterator[Sample]:
        """The chip's sense stream: ``source`` is "current", "temperature" or "voltage";
        one :class:`Sample` every ``interval`` seconds, ``count`` of them or until the
        loop breaks. The bridge stops streaming on break, on KeyboardInterrupt and on
        error; an unplugged bridge raises :class:`NotConnected`. ``source`` is a str;
        ``interval`` a number of seconds.

        Example::

            for sample in chip.sense("current", "1-4", count=10):
                print(sample.seconds, sample.values[1], sample.unit)
        """
        if count is not None and (isinstance(count, bool) or not isinstance(count, int) or count < 1):
            raise ValueError("count must be a whole number, 1 or more, not %s" % _check.shown(count))
        return self._samples(self._stream(source, channels, interval), count)

    @staticmethod
    def _samples(stream, count: Optional[int]) -> Iterator[Sample]:
        try:
            channels = stream.channels
            unit = stream.unit
            taken = 0
            while count is None or taken < count:
                time, seconds, values = stream.next()
                yield Sample(time=_when(time), seconds=seconds, values=dict(zip(channels, values)), unit=unit)
                taken += 1
        finally:
            stream.close()

    def record(self, source: str, channels: Items, seconds: float, interval: float = 0.3):
        """Senses for ``seconds`` and returns the rows as a NumPy structured array with
        the fields ``seconds`` and ``ch1``..``ch4`` (those asked for), in the source's
        unit (:meth:`unit`). ``seconds`` is finite: a recording always ends.

        Example::

            rows = chip.record("temperature", [1, 2], seconds=3)
            rows["seconds"], rows["ch1"]
        """
        import numpy

        seconds = _check.seconds(seconds, "seconds")
        stream = self._stream(source, channels, interval)
        dtype = [("seconds", "f8")] + [("ch%d" % channel, "f8") for channel in stream.channels]
        rows = []
        try:
            while True:
                _, elapsed, values = stream.next()
                rows.append((elapsed, *values))
                if elapsed >= seconds:
                    break
        finally:
            stream.close()
        return numpy.array(rows, dtype=dtype)

    @staticmethod
    def unit(source: str) -> str:
        """The unit of a sense source: "A", "°C" or "V".

        Example::

            Chip.unit("temperature")
        """
        return _core.unit_of(_check.text(source, "source"))

Chip.set.__doc__ = (Chip.set.__doc__ or "") + "\n" + _core.settings_help()
Chip.get.__doc__ = (Chip.get.__doc__ or "") + "\n" + _core.settings_help()
