"""The steps every front end runs, the transcripts they yield, and how two
transcripts are told apart.

A transcript is a list with one result per step, each a dict with one key:

    {"opened": true}
    {"done": true}                                   the step changed the board
    {"faults": {"2": ["Power on Reset (POR)"], ...}}  active faults by name, per chip, sorted
    {"status": {"channels": {"1": true, ...}, "leds": {...}, "settings": {"current-limit-ch12": "1.0A", ...}}}
    {"value": 5}                                     a register read back
    {"sense": {"unit": "A", "samples": [[ch1, ch2], ...]}}
    {"file": "..."}                                  the saved file, LF line ends, times blanked
    {"refused": {"kind": "refused", "message": "..."}}   the front end refused the step
    {"missing": "why"}                               the front end could not do the step at all

A refusal's kind is "usage" (krvctl's exit 2, Python's ValueError), "refused"
(exit 1, BoardRefused; krvctl's exit code does not tell the finer kinds
apart), "no-answer", "not-connected" or "file"; its message is the one line
without krvctl's "krvctl: COMMAND: " in front."""

import difflib
import json
import pathlib
import re

STEPS_FILE = pathlib.Path(__file__).with_name("steps.json")


def load_steps():
    return json.loads(STEPS_FILE.read_text())["steps"]


def label(number, step):
    """A step as the report names it: "6 set chip 2 current-limit-ch12 1.2A"."""
    words = [str(number), step["do"]]
    if "chips" in step:
        words.append("chips " + ",".join(str(chip) for chip in step["chips"]))
    if "chip" in step:
        words.append("chip %d" % step["chip"])
    for key in ("setting", "register", "value", "fault", "source"):
        if key in step:
            words.append(str(step[key]))
    if "channels" in step:
        words.append("channels " + ",".join(str(channel) for channel in step["channels"]))
    if "on" in step:
        words.append("on" if step["on"] else "off")
    return " ".join(words)


# ---- Normalising ----

_KRVCTL_PREFIX = re.compile(r"^krvctl: (?:[a-z-]+: )?")
# Where each front end says the refusal happened, before the board's own
# words: krvctl's "chip 2: ", the register map's "Not written to REGISTER of
# chip 0x02. ". The board's message after it must be the same everywhere.
_PLACE_PREFIX = re.compile(r"^(?:chip \d: |Not written to .*? of chip 0x0\d\. )")
# A time or a date in a saved file says when, not what: blanked.
_TIMES = [
    re.compile(r"\d{4}-\d{2}-\d{2}[T ]\d{2}:\d{2}(?::\d{2}(?:\.\d+)?)?Z?"),
    re.compile(r"\b\d{1,2}/\d{1,2}/\d{2,4}\b"),
    re.compile(r"\b\d{1,2}:\d{2}:\d{2}(?:\s?[AP]M)?\b"),
]


def _file_text(text):
    text = text.replace("\r\n", "\n")
    for pattern in _TIMES:
        text = pattern.sub("<time>", text)
    return text


def normalise(result):
    """One step's result as the comparison takes it."""
    if "refused" in result:
        refusal = result["refused"]
        message = _PLACE_PREFIX.sub("", _KRVCTL_PREFIX.sub("", refusal["message"].strip()))
        return {"refused": {"kind": refusal["kind"], "message": message}}
    if "faults" in result:
        return {"faults": {str(chip): sorted(names) for chip, names in result["faults"].items()}}
    if "status" in result:
        status = result["status"]
        return {"status": {key: {str(k): v for k, v in status.get(key, {}).items()}
                           for key in ("channels", "leds", "settings")}}
    if "file" in result:
        return {"file": _file_text(result["file"])}
    if "sense" in result:
        return {"sense": {"unit": result["sense"]["unit"],
                          # Readings are hundredths: what lies beyond is single precision's noise.
                          "samples": [[round(float(value), 4) for value in row]
                                      for row in result["sense"]["samples"]]}}
    return result


# ---- Comparing ----

# Sense readings are not repeatable: the simulated board scales each current
# reading by 1 + 0.03 sin(2 pi t / 1.7 s + phase), t being the time since that
# simulator was made (a wobble so that the chart moves), rounds it to the
# converter's step of 3.36 A / 255, and the reading is then given in
# hundredths, rounded up. Front ends sample at different moments of the
# wobble, so one reading of a steady current may be 3 % high where another is
# 3 % low: two readings agree when they differ by at most 6 % of the true
# current (which is at most reading / 0.97), one converter step for the two
# roundings to it, and one hundredth. A current limit of 0.3 A where 1.0 A
# was meant, or a channel off, is far outside that; a 1.0 A channel reads
# within 0.08 A of any other reading of it.
_WOBBLE = 0.03
_STEP = {"A": 3.36 / 255}
_HUNDREDTH = 0.01


def _readings_agree(unit, a, b):
    if unit not in _STEP:
        return a == b   # no tolerance worked out for this source: only equal readings agree
    return abs(a - b) <= 2 * _WOBBLE / (1 - _WOBBLE) * max(abs(a), abs(b)) + _STEP[unit] + _HUNDREDTH + 1e-9


def _sense_agrees(reference, other):
    a, b = reference["sense"], other["sense"]
    if a["unit"] != b["unit"] or len(a["samples"]) != len(b["samples"]):
        return False
    return all(len(row_a) == len(row_b) and all(_readings_agree(a["unit"], x, y) for x, y in zip(row_a, row_b))
               for row_a, row_b in zip(a["samples"], b["samples"]))


def agree(reference, other):
    if "sense" in reference and "sense" in other:
        return _sense_agrees(reference, other)
    return reference == other


def _leaves(value, path=""):
    """Dotted paths to the values a result holds, for a diff that names them."""
    if isinstance(value, dict):
        found = {}
        for key, inner in value.items():
            found.update(_leaves(inner, "%s.%s" % (path, key) if path else str(key)))
        return found
    return {path: value}


def _shown(value):
    return json.dumps(value, ensure_ascii=False) if not isinstance(value, str) else repr(value)


def _step_diff(results):
    """The lines that tell how the front ends' results of one step differ."""
    names = list(results)
    kinds = {name: next(iter(result)) for name, result in results.items()}
    lines = []
    if len(set(kinds.values())) > 1:
        for name in names:
            lines.append("    %-7s %s" % (name + ":", _shown(results[name])[:400]))
        return lines
    kind = kinds[names[0]]
    if kind == "file":
        reference = names[0]
        for name in names[1:]:
            if results[name] == results[reference]:
                continue
            lines.append("    %s against %s:" % (name, reference))
            diff = difflib.unified_diff(results[reference]["file"].splitlines(), results[name]["file"].splitlines(),
                                        reference, name, lineterm="", n=1)
            lines.extend("      " + line for line in list(diff)[2:60])
        return lines
    if kind == "sense":
        reference = names[0]
        for name in names:
            sense = results[name]["sense"]
            rows = ["[%s]" % ", ".join("%.3f" % value for value in row) for row in sense["samples"]]
            verdict = "" if name == reference else (
                "  agrees" if _sense_agrees(results[reference], results[name]) else "  DIFFERS beyond the wobble")
            lines.append("    %-7s %s %s%s" % (name + ":", sense["unit"], " ".join(rows), verdict))
        return lines
    flat = {name: _leaves(results[name]) for name in names}
    paths = []
    for name in names:
        paths.extend(path for path in flat[name] if path not in paths)
    for path in paths:
        groups = []   # (value, front ends)
        for name in names:
            value = flat[name].get(path, "(absent)")
            for group in groups:
                if group[0] == value:
                    group[1].append(name)
                    break
            else:
                groups.append((value, [name]))
        if len(groups) > 1:
            lines.append("    %s: %s" % (path, " | ".join("%s %s" % (", ".join(who), _shown(value))
                                                          for value, who in groups)))
    return lines


def differences(steps, transcripts):
    """A readable account of every step on which the front ends disagree,
    naming them; empty when all agree. transcripts: front end -> results,
    the first front end being the one the others are held against."""
    report = []
    names = list(transcripts)
    for number, step in enumerate(steps, 1):
        results = {}
        for name in names:
            taken = transcripts[name]
            results[name] = normalise(taken[number - 1]) if number <= len(taken) else {"missing": "no result"}
        reference = results[names[0]]
        if all(agree(reference, results[name]) for name in names[1:]):
            continue
        report.append("step %s:" % label(number, step))
        report.extend(_step_diff(results))
    return report
