"""The comparison the cross-front-end test rests on: it must let through what
only looks different (krvctl's prefix on a message, fault order, line ends,
readings within the board's wobble) and catch and name what is different."""

import copy

import pytest

import transcripts

STEPS = [{"do": "status", "chip": 2}, {"do": "set", "chip": 2, "setting": "current-limit-ch12", "value": "1.2A"},
         {"do": "faults", "chips": [2]}, {"do": "sense", "chip": 2, "source": "current", "channels": [1, 2]},
         {"do": "save"}]
WINDOW = [
    {"status": {"channels": {"1": True}, "leds": {"1": False}, "settings": {"current-limit-ch12": "1.0A"}}},
    {"refused": {"kind": "refused", "message": "chip 2: locked"}},
    {"faults": {"2": ["SPI Watchdog Fault", "Current Limit Fault (CH1)"]}},
    {"sense": {"unit": "A", "samples": [[1.02, 0.56], [0.98, 0.55]]}},
    {"file": "KRV610H38CONFIGURATOR\r\n33,7\r\n"},
]


def changed(step, result):
    taken = copy.deepcopy(WINDOW)
    taken[step] = result
    return taken


SAME = [
    ("krvctl's own words before the message", changed(1, {"refused": {"kind": "refused",
                                                                     "message": "krvctl: set: chip 2: locked\n"}})),
    ("the register map's place before the message",
     changed(1, {"refused": {"kind": "refused",
                             "message": "Not written to KRV610H38_DEV_CONFIG1 (0x21) of chip 0x02. locked"}})),
    ("faults in another order", changed(2, {"faults": {"2": ["Current Limit Fault (CH1)", "SPI Watchdog Fault"]}})),
    ("LF line ends", changed(4, {"file": "KRV610H38CONFIGURATOR\n33,7\n"})),
    ("readings at other moments of the wobble", changed(3, {"sense": {"unit": "A",
                                                                      "samples": [[0.97, 0.58], [1.03, 0.54]]}})),
]

DIFFERENT = [
    ("another current limit", changed(0, {"status": {"channels": {"1": True}, "leds": {"1": False},
                                                     "settings": {"current-limit-ch12": "0.3A"}}}),
     "status.settings.current-limit-ch12: window, krvctl '1.0A' | python '0.3A'"),
    ("done where the others refuse", changed(1, {"done": True}), "python: {\"done\": true}"),
    ("one fault more", changed(2, {"faults": {"2": ["Current Limit Fault (CH1)", "Current Limit Fault (CH2)",
                                                    "SPI Watchdog Fault"]}}), "faults.2: window, krvctl"),
    ("a limited current", changed(3, {"sense": {"unit": "A", "samples": [[0.31, 0.29], [0.29, 0.31]]}}),
     "DIFFERS beyond the wobble"),
    ("a register saved otherwise", changed(4, {"file": "KRV610H38CONFIGURATOR\n33,0\n"}), "+33,0"),
]


@pytest.mark.parametrize("what, python", SAME, ids=[case[0] for case in SAME])
def test_what_only_looks_different_agrees(what, python):
    assert transcripts.differences(STEPS, {"window": WINDOW, "krvctl": WINDOW, "python": python}) == []


@pytest.mark.parametrize("what, python, shown", DIFFERENT, ids=[case[0] for case in DIFFERENT])
def test_a_difference_names_its_step_and_front_end(what, python, shown):
    report = transcripts.differences(STEPS, {"window": WINDOW, "krvctl": WINDOW, "python": python})
    steps = [line for line in report if line.startswith("step ")]
    assert len(steps) == 1, report
    assert any(shown in line for line in report), report


def test_a_front_end_that_stopped_short_differs_on_every_step_it_left_out():
    report = transcripts.differences(STEPS, {"window": WINDOW, "python": WINDOW[:3]})
    assert [line for line in report if line.startswith("step ")] == ["step 4 sense chip 2 current channels 1,2:",
                                                                      "step 5 save:"]
