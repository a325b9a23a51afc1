"""The steps run through each front end, each run yielding its transcript
(see transcripts.py): krvctl as processes sharing a simulated board through
its state file, the Python module on a board of its own, the agent through
the Python remote client, and the window through its transcript program."""

import json
import os
import shlex
import subprocess

import krv610h38

# Well beyond what a step takes, so that only a hung front end runs into it.
PROCESS_TIMEOUT = 300

# The refusals the Python calls raise, by the kinds the transcripts use.
_KINDS = [
    (ValueError, "usage"),
    (krv610h38.BoardRefused, "refused"),
    (krv610h38.NoAnswer, "no-answer"),
    (krv610h38.NotConnected, "not-connected"),
    (krv610h38.FileRefused, "file"),
]


def plain_environment(**changes):
    """The environment for a front end that must not run inside the tests'
    umockdev testbed (its preload library intercepts device and /sys files)."""
    env = {key: value for key, value in os.environ.items() if key not in ("LD_PRELOAD", "UMOCKDEV_DIR")}
    env.update(changes)
    return env


def _refusal(kind, message):
    return {"refused": {"kind": kind, "message": message}}


# ---- krvctl ----

class Krvctl:
    """krvctl --simulate runs whose board lives in a state folder of their own."""

    def __init__(self, program, state_folder):
        state_folder.mkdir(mode=0o700, exist_ok=True)
        state_folder.chmod(0o700)   # krvctl keeps its state only in a folder nobody else may write
        self.program = program
        self.env = plain_environment(XDG_RUNTIME_DIR=str(state_folder), TMPDIR=str(state_folder))

    def run(self, *words, as_json=False):
        command = [self.program, "--simulate"] + (["--json"] if as_json else []) + [str(word) for word in words]
        return subprocess.run(command, capture_output=True, text=True, env=self.env, timeout=PROCESS_TIMEOUT)

    def result(self, *words, as_json=False, read=None):
        """One run as a step's result: read(stdout) when it succeeded, else its refusal."""
        done = self.run(*words, as_json=as_json)
        if done.returncode != 0:
            kind = "usage" if done.returncode == 2 else "refused"
            return _refusal(kind, done.stderr.strip() or "exit %d" % done.returncode)
        return read(done.stdout) if read else {"done": True}


def run_krvctl(program, steps, state_folder, work):
    krvctl = Krvctl(program, state_folder)
    results = []
    for step in steps:
        what = step["do"]
        chip = step.get("chip")
        channels = ",".join(str(channel) for channel in step.get("channels", []))
        if what == "open":
            # The shared board started afresh, as a new user's first run finds it.
            results.append(krvctl.result("reset", read=lambda out: {"opened": True}))
        elif what == "faults":
            found = {}
            for each in step["chips"]:
                answer = krvctl.result("faults", each, as_json=True, read=lambda out: json.loads(out))
                if "refused" in answer:
                    found = answer
                    break
                found[str(each)] = [fault["name"] for fault in answer["faults"]]
            results.append(found if "refused" in found else {"faults": found})
        elif what == "switch":
            results.append(krvctl.result("switch", chip, channels, "on" if step["on"] else "off"))
        elif what == "status":
            results.append(krvctl.result("status", chip, as_json=True,
                                         read=lambda out: {"status": json.loads(out)}))
        elif what == "set":
            results.append(krvctl.result("set", chip, step["setting"], step["value"]))
        elif what == "write":
            results.append(krvctl.result("write", chip, step["register"], step["value"]))
        elif what == "read":
            results.append(krvctl.result("read", chip, step["register"], as_json=True,
                                         read=lambda out: {"value": json.loads(out)["value"]}))
        elif what == "inject":
            results.append(krvctl.result("simulate", "fault", chip, step["fault"], "on" if step["on"] else "off"))
        elif what == "sense":
            def rows(out):
                samples = [json.loads(line) for line in out.splitlines() if line.strip()]
                return {"sense": {"unit": samples[0]["unit"] if samples else "",
                                  "samples": [[row["values"][str(c)] for c in step["channels"]] for row in samples]}}
            results.append(krvctl.result("sense", chip, "--source", step["source"], "--channels", channels,
                                         "--count", step["count"], as_json=True, read=rows))
        elif what == "save":
            path = work / "krvctl-configuration.txt"
            results.append(krvctl.result("save", path, read=lambda out: {"file": path.read_text()}))
        else:
            results.append({"missing": "krvctl has no step %r" % what})
    return results


# ---- The Python module, here and through the agent ----

def run_board(steps, open_board, inject, save):
    """The steps on a krv610h38.Board: open_board() opens it, inject(board,
    step) raises the step's fault, save(board) saves and returns the file's text."""
    results = []
    board = None
    try:
        for step in steps:
            what = step["do"]
            if what != "open" and board is None:
                results.append({"missing": "the board was not opened"})
                continue
            chip = board.chip(step["chip"]) if board is not None and "chip" in step else None
            try:
                if what == "open":
                    board = open_board()
                    results.append({"opened": True})
                elif what == "faults":
                    results.append({"faults": {str(each): [fault.name for fault in board.chip(each).faults()]
                                               for each in step["chips"]}})
                elif what == "switch":
                    chip.switch(step["channels"], step["on"])
                    results.append({"done": True})
                elif what == "status":
                    results.append({"status": chip.status()})
                elif what == "set":
                    chip.set(step["setting"], step["value"])
                    results.append({"done": True})
                elif what == "write":
                    chip.write(step["register"], step["value"])
                    results.append({"done": True})
                elif what == "read":
                    results.append({"value": chip.read(step["register"])})
                elif what == "inject":
                    results.append(inject(board, step))
                elif what == "sense":
                    samples = list(chip.sense(step["source"], step["channels"], count=step["count"]))
                    results.append({"sense": {"unit": samples[0].unit if samples else "",
                                              "samples": [[sample.values[c] for c in step["channels"]]
                                                          for sample in samples]}})
                elif what == "save":
                    results.append({"file": save(board)})
                else:
                    results.append({"missing": "no step %r" % what})
            except Exception as error:   # every step gets a result; the kinds are the transcripts'
                kind = next((name for cls, name in _KINDS if isinstance(error, cls)), None)
                results.append(_refusal(kind, str(error)) if kind else
                               {"missing": "%s: %s" % (type(error).__name__, error)})
    finally:
        if board is not None:
            board.close()
    return results


def run_python(steps, work):
    def inject(board, step):
        board.simulator.set_fault(step["chip"], step["fault"], step["on"])
        return {"done": True}

    def save(board):
        path = work / "python-configuration.txt"
        board.save(str(path))
        return path.read_text()

    return run_board(steps, lambda: krv610h38.open(simulate=True), inject, save)


def run_agent(steps, serial, broker_url, user, password, operator, files):
    """operator asks the agent directly for what the remote client has no
    call for (a fault raised on a simulated bridge); files is the agent's folder."""
    def inject(board, step):
        line = "simulate fault %d %s %s" % (step["chip"], shlex.quote(step["fault"]), "on" if step["on"] else "off")
        response = operator.request(serial, line)
        if response["exit"] != 0:
            return _refusal(response.get("failure", "refused"), response["error"])
        return {"done": True}

    def save(board):
        board.save("cross-front-configuration.txt")
        return (files / "cross-front-configuration.txt").read_text()

    return run_board(steps, lambda: krv610h38.remote(serial, broker=broker_url, username=user, password=password,
                                                     timeout=30.0),
                     inject, save)


# ---- The window ----

def run_window(program, steps_file, work):
    transcript = work / "window-transcript.json"
    runtime = work / "runtime"
    runtime.mkdir(mode=0o700)
    done = subprocess.run([program, str(steps_file), str(transcript), str(work)], capture_output=True, text=True,
                          timeout=PROCESS_TIMEOUT,
                          env=plain_environment(QT_QPA_PLATFORM="offscreen", XDG_STATE_HOME=str(work / "state"),
                                               XDG_RUNTIME_DIR=str(runtime)))
    assert done.returncode == 0, "the window's run failed (exit %d):\n%s%s" % (done.returncode, done.stdout,
                                                                              done.stderr)
    return json.loads(transcript.read_text())["steps"]
