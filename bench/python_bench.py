"""The Python module against its baselines, in interleaved rounds:
one command and its answer (read 2 0x2e) through the module, through the
same command in C++ in process, and through krvctl as a subprocess; and sense
rows per second through the module and through krvctl sense at the same
interval. Prints a table of medians.
    python_bench.py BUILD_DIR [ROUNDS]
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time

build = os.path.abspath(sys.argv[1])
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
sys.path.insert(0, os.path.join(build, "python"))
import krv610h38  # noqa: E402

MODULE_CALLS = 2000
PROCESS_CALLS = 40
SENSE_ROWS = 100
SENSE_INTERVAL_MS = 10

krvctl = os.path.join(build, "krvctl")
state = tempfile.mkdtemp()
env = dict(os.environ, HOME=state, XDG_RUNTIME_DIR=state)


def module_command():
    with krv610h38.open(simulate=True) as board:
        chip = board.chip(2)
        chip.read(0x2E)
        start = time.perf_counter()
        for _ in range(MODULE_CALLS):
            chip.read(0x2E)
        return (time.perf_counter() - start) * 1e6 / MODULE_CALLS


def cpp_command():
    done = subprocess.run([os.path.join(build, "bench", "bench_command"), str(MODULE_CALLS)],
                          capture_output=True, text=True, check=True)
    return float(done.stdout)


def process_command():
    start = time.perf_counter()
    for _ in range(PROCESS_CALLS):
        subprocess.run([krvctl, "--simulate", "read", "2", "2e"], env=env, check=True, capture_output=True)
    return (time.perf_counter() - start) * 1e6 / PROCESS_CALLS


def module_sense():
    with krv610h38.open(simulate=True) as board:
        start = time.perf_counter()
        rows = sum(1 for _ in board.chip(2).sense("current", "all", interval=SENSE_INTERVAL_MS / 1000,
                                                   count=SENSE_ROWS))
        return rows / (time.perf_counter() - start)


def process_sense():
    start = time.perf_counter()
    done = subprocess.run([krvctl, "--simulate", "sense", "2", "--source", "current", "--channels", "all",
                           "--interval", str(SENSE_INTERVAL_MS), "--count", str(SENSE_ROWS)],
                          env=env, check=True, capture_output=True, text=True)
    rows = len(done.stdout.splitlines()) - 1
    return rows / (time.perf_counter() - start)


measures = {name: [] for name in ("module", "cpp", "process", "module_sense", "process_sense")}
for _ in range(rounds):
    measures["module"].append(module_command())
    measures["cpp"].append(cpp_command())
    measures["process"].append(process_command())
    measures["module_sense"].append(module_sense())
    measures["process_sense"].append(process_sense())
median = {name: statistics.median(values) for name, values in measures.items()}

print("| what | measured | baseline | ratio | goal |")
print("|---|---|---|---|---|")
print("| read 2 0x2e: module vs C++ in process (us per command) | %.1f | %.1f | %.2fx | within 2x |"
      % (median["module"], median["cpp"], median["module"] / median["cpp"]))
print("| read 2 0x2e: krvctl subprocess vs module (us per command) | %.1f | %.1f | %.0fx | at least 100x |"
      % (median["process"], median["module"], median["process"] / median["module"]))
print("| sense rows/s at %d ms: module vs krvctl sense | %.1f | %.1f | %.2fx | as fast |"
      % (SENSE_INTERVAL_MS, median["module_sense"], median["process_sense"],
         median["module_sense"] / median["process_sense"]))
print("(medians of %d interleaved rounds)" % rounds)
