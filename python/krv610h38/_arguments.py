"""What a script hands the board, checked and shaped the way krvctl takes it.

Words krvctl reads itself (a setting's value, a channel list, "0x2E") are
passed on for krvctl to judge, so that the message is the command line's.
What only a Python caller can get wrong is refused here, before anything
reaches the core: a wrong type, a NUL that C++ would cut a string short at,
text with no UTF-8 form, an int outside what the operand can hold."""

import itertools
import math
import numbers
import operator
import os

# More channels or LEDs than a chip has, many times over: a list longer than
# this is a mistake (or an endless iterator), not a selection.
_MOST_ITEMS = 64


def shown(value):
    """A value for a one-line message: its repr when that is short, else its type."""
    text = repr(value)
    if len(text) > 60 or "\n" in text:
        return "a %s" % type(value).__name__
    return text


def _number_shown(number):
    # str() of an int with thousands of digits raises; its size says enough.
    return str(number) if number.bit_length() <= 64 else "a %d-bit number" % number.bit_length()


def _written(number, what):
    """An int as krvctl reads numbers; one too long to be any of them is refused here."""
    if number.bit_length() > 64:
        raise ValueError("%s must be a small number, not %s" % (what, _number_shown(number)))
    return str(number)


def _whole_number(value):
    """value as an int when it is one (numpy's too), None otherwise; bool is not one."""
    if isinstance(value, bool):
        return None
    try:
        return operator.index(value)
    except TypeError:
        return None


def checked_text(value, what):
    """A str that reaches the core whole: no NUL, and a UTF-8 form."""
    if "\0" in value:
        raise ValueError("%s must not contain a null character" % what)
    try:
        value.encode("utf-8")
    except UnicodeEncodeError:
        raise ValueError("%s must be text without lone surrogates, not %s" % (what, shown(value))) from None
    return value


def text(value, what):
    """A word krvctl reads (a setting, a value, a source, a serial): a str only,
    so that bytes are not taken for their repr."""
    if not isinstance(value, str):
        raise TypeError("%s must be a str, not %s" % (what, type(value).__name__))
    return checked_text(value, what)


def path(value, what="path"):
    """A file or device path as open() takes it: str, bytes or os.PathLike;
    the bytes the system gets (os.fsencode), so that a name that is not UTF-8
    is used as it is."""
    try:
        value = os.fspath(value)
    except TypeError:
        raise TypeError("%s must be str, bytes or os.PathLike, not %s" % (what, type(value).__name__)) from None
    try:
        encoded = os.fsencode(value)
    except UnicodeEncodeError:
        raise ValueError("%s %s has no form in this system's file names" % (what, shown(value))) from None
    if b"\0" in encoded:
        raise ValueError("%s must not contain a null byte" % what)
    return encoded


def topic_levels(value, what, one):
    """A name that becomes part of an MQTT topic: one level (no /) or several,
    never a wildcard, never an empty level at either end."""
    text(value, what)
    if not value or "+" in value or "#" in value or value.startswith("/") or value.endswith("/") \
            or (one and "/" in value):
        rule = "one topic level, without /, + or #" if one else \
            "topic levels without + or # and without a leading or trailing /"
        raise ValueError("%s must be %s, not %s" % (what, rule, shown(value)))
    return value


def setting_value(value):
    """A setting's value: its word (str), or a number written as krvctl reads it."""
    if isinstance(value, str):
        return checked_text(value, "value")
    number = _whole_number(value)
    if number is not None:
        return _written(number, "value")
    if isinstance(value, numbers.Real) and not isinstance(value, bool):
        return str(value)
    raise TypeError("value must be a str, int or float, not %s" % type(value).__name__)


def register_operand(value, what):
    """A register or a register value: an int 0 to 255, or a str that krvctl
    reads (one or two hex digits, with or without 0x); anything else is a
    ValueError naming what."""
    if isinstance(value, str):
        return checked_text(value, what)
    number = _whole_number(value)
    if number is None:
        raise ValueError("%s must be an int 0 to 255 or hex digits in a str, not %s" % (what, shown(value)))
    if not 0 <= number <= 0xFF:
        raise ValueError("%s must be 0 to 255 (0x00 to 0xFF), not %s" % (what, _number_shown(number)))
    return "%02x" % number


def _item(value, what):
    if isinstance(value, bool):
        raise ValueError("%s are numbers, not %r" % (what, value))
    number = _whole_number(value)
    if number is None:
        raise TypeError("%s must be ints, not %s" % (what, shown(value)))
    return _written(number, what)


def items(value, what):
    """Channels or LEDs as krvctl takes them: 3, [1, 2], "1-4" or "all"."""
    if isinstance(value, str):
        return checked_text(value, what)
    if isinstance(value, (bytes, bytearray)):
        raise TypeError("%s must be an int, ints or a str, not %s" % (what, type(value).__name__))
    if isinstance(value, bool) or _whole_number(value) is not None:
        return _item(value, what)
    try:
        given = iter(value)
    except TypeError:
        raise TypeError("%s must be an int, ints or a str, not %s" % (what, type(value).__name__)) from None
    taken = list(itertools.islice(given, _MOST_ITEMS + 1))
    if len(taken) > _MOST_ITEMS:
        raise ValueError("%s must be at most %d numbers" % (what, _MOST_ITEMS))
    return ",".join(_item(item, what) for item in taken)


def seconds(value, what):
    """A time in seconds: an int or a float, finite and not negative."""
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError("%s must be a number (seconds), not %s" % (what, type(value).__name__))
    try:
        number = float(value)
    except OverflowError:
        raise ValueError("%s must be finite and 0 or more, not %s" % (what, _number_shown(int(value)))) from None
    if not math.isfinite(number) or number < 0:
        raise ValueError("%s must be finite and 0 or more, not %s" % (what, shown(value)))
    return number


def chips(value):
    """The chips a fault watch polls: 2, 5 or "both" (or "0x02" as krvctl reads it)."""
    if isinstance(value, str):
        return checked_text(value, "chips")
    number = _whole_number(value)
    if number is None and not isinstance(value, bool):
        raise TypeError('chips must be 2, 5 or "both", not %s' % type(value).__name__)
    if number not in (2, 5):
        raise ValueError('chips must be 2, 5 or "both", not %s' % shown(value))
    return str(number)
