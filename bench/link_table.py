"""Prints the link benchmark table from the results bench/link.sh collected."""
import json
import statistics
import sys
from collections import defaultdict
from pathlib import Path


def rounds(path):
    """Per benchmark, its repetitions' real times in microseconds, by repetition index."""
    times = defaultdict(dict)
    scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}
    for run in json.loads(Path(path).read_text())["benchmarks"]:
        if run.get("run_type") != "iteration":
            continue
        name = run["run_name"].split("/")[0]
        times[name][run.get("repetition_index", 0)] = run["real_time"] * scale[run["time_unit"]]
    return times


def median(times, name):
    return statistics.median(times[name].values())


def round_ratios(times, name, baseline):
    """Each round's figure over its own round's baseline."""
    common = sorted(set(times[name]) & set(times[baseline]))
    return [times[name][i] / times[baseline][i] for i in common]


def paired_ratio(times, name, baseline):
    """Median of the per-round ratios."""
    return statistics.median(round_ratios(times, name, baseline))


def spread(times, name, baseline):
    """The middle half of the per-round ratios, to show how noisy the machine was."""
    ratios = round_ratios(times, name, baseline)
    if len(ratios) < 4:
        return ""
    quartiles = statistics.quantiles(ratios, n=4)
    return f", middle half of rounds {quartiles[0]:.2f}–{quartiles[2]:.2f}×"


def main(directory):
    directory = Path(directory)
    sim = rounds(directory / "sim.json")
    hidraw = rounds(directory / "hidraw.json")
    resources = dict(line.split() for line in (directory / "resources.txt").read_text().splitlines())
    n = len(sim["BM_SimLinkRoundTrip"])

    rows = [
        ("one command + its answer, in process, simulated board",
         f"{median(sim, 'BM_SimLinkRoundTrip'):.1f} µs",
         f"raw set+get pair {median(sim, 'BM_SimRawPair'):.2f} µs; "
         f"thread per transaction {median(sim, 'BM_SimThreadPerTransaction'):.1f} µs",
         "≤ 15 µs"),
        ("one command + its answer, umockdev hidraw node",
         f"{paired_ratio(hidraw, 'BM_HidrawLinkRoundTrip', 'BM_HidrawRawIoctlPair'):.2f}× "
         f"({median(hidraw, 'BM_HidrawLinkRoundTrip'):.0f} µs"
         f"{spread(hidraw, 'BM_HidrawLinkRoundTrip', 'BM_HidrawRawIoctlPair')})",
         f"raw HIDIOCSFEATURE+HIDIOCGFEATURE pair {median(hidraw, 'BM_HidrawRawIoctlPair'):.0f} µs",
         "≤ 1.10× (median)"),
        (f"RSS after {resources['transactions']} transactions",
         f"{int(resources['rss_after_kib'])} KiB",
         f"before: {int(resources['rss_before_kib'])} KiB",
         "flat"),
        (f"threads after {resources['transactions']} transactions",
         f"{resources['threads_after']} right after (most workers {resources['most_workers']}), "
         f"{resources['threads_settled']} two idle seconds later",
         f"before: {resources['threads_before']}",
         "back to before + kept workers"),
        ("trace off (no trace attached)",
         f"{paired_ratio(sim, 'BM_SimLinkRoundTrip', 'BM_SimLinkRoundTrip_NoTraceCode'):.3f}× "
         f"({median(sim, 'BM_SimLinkRoundTrip'):.1f} µs"
         f"{spread(sim, 'BM_SimLinkRoundTrip', 'BM_SimLinkRoundTrip_NoTraceCode')})",
         f"no trace code {median(sim, 'BM_SimLinkRoundTrip_NoTraceCode'):.1f} µs",
         "no measurable cost"),
        ("trace attached (ring, no file)",
         f"{paired_ratio(sim, 'BM_SimLinkRoundTrip_TraceAttached', 'BM_SimLinkRoundTrip_NoTraceCode'):.3f}× "
         f"({median(sim, 'BM_SimLinkRoundTrip_TraceAttached'):.1f} µs"
         f"{spread(sim, 'BM_SimLinkRoundTrip_TraceAttached', 'BM_SimLinkRoundTrip_NoTraceCode')})",
         f"no trace code {median(sim, 'BM_SimLinkRoundTrip_NoTraceCode'):.1f} µs",
         "—"),
    ]
    header = ("what", "measured", "baseline in the same run", "goal")
    widths = [max(len(r[i]) for r in rows + [header]) for i in range(4)]
    line = lambda r: "| " + " | ".join(c.ljust(w) for c, w in zip(r, widths)) + " |"
    print(f"Medians of {n} interleaved rounds; ratios are medians of per-round ratios.")
    print(line(header))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in rows:
        print(line(r))


if __name__ == "__main__":
    main(sys.argv[1])
