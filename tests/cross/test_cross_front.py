"""One script of steps (steps.json) through every front end on the simulated
board, as a new user would take their first steps with each: the window
offscreen, krvctl, the Python module and the agent on a broker. Each yields a
transcript (transcripts.py); every step must read the same in all four, and
where it does not, the failure names the step and the front ends and shows
what each said."""

import json
import os
import pathlib

import pytest

import frontends
import transcripts

WINDOW_TRANSCRIPT = os.environ.get("WINDOW_TRANSCRIPT")
KRVCTL = os.environ.get("KRVCTL", str(pathlib.Path(__file__).parents[2] / "build" / "krvctl"))
SERIAL_PREFIX = "CROSS"


@pytest.mark.skipif(not WINDOW_TRANSCRIPT, reason="WINDOW_TRANSCRIPT names the window's transcript program")
def test_every_front_end_tells_the_same_steps_alike(tmp_path, broker, clients, agents):
    steps = transcripts.load_steps()

    taken = {}
    window_work = tmp_path / "window"
    window_work.mkdir()
    taken["window"] = frontends.run_window(WINDOW_TRANSCRIPT, transcripts.STEPS_FILE, window_work)
    taken["krvctl"] = frontends.run_krvctl(KRVCTL, steps, tmp_path / "krvctl-state", tmp_path)
    taken["python"] = frontends.run_python(steps, tmp_path)

    agent = agents("--simulate=1", "--simulated-serials", SERIAL_PREFIX)
    taken["agent"] = frontends.run_agent(steps, SERIAL_PREFIX + "-0001", "mqtt://127.0.0.1:%d" % broker.port,
                                         "operator", "op-secret", clients(), agent.files)

    for name, results in taken.items():
        assert len(results) == len(steps), "%s gave %d results for %d steps" % (name, len(results), len(steps))
    # Kept beside the test's files, for a look at the whole of each.
    (tmp_path / "transcripts.json").write_text(json.dumps(
        {name: [transcripts.normalise(result) for result in results] for name, results in taken.items()}, indent=1))

    report = transcripts.differences(steps, taken)
    if report:
        pytest.fail("the front ends disagree on %d of %d steps (all transcripts in %s):\n%s"
                    % (sum(line.startswith("step ") for line in report), len(steps),
                       tmp_path / "transcripts.json", "\n".join(report)), pytrace=False)
