#!/usr/bin/env python3
"""Turns the JSON of lookup_bench (and the Furlox32 figures of scripts/bench.sh) into the
markdown table of bench/RESULTS.md.

    table.py BENCH_JSON REPETITIONS [FURLOX32_FIGURES]

FURLOX32_FIGURES is a file of "name value" lines: start_ms (start to the main window shown) and
rss_kb (resident memory after 100 lookups); either may be missing."""

import json
import os
import sys

# Operation, benchmark, target in nanoseconds (None: no target), bound text.
ROWS = [
    ("OpenDatabase, with the calendar", "BM_OpenDatabase/real_time", 100e6, ""),
    ("FindHorse, found", "BM_FindHorseFound", None, "19 probes a section"),
    ("FindHorse, not found", "BM_FindHorseNotFound", None, "19 probes a section"),
    ("FindChart, probe cache warm", "BM_FindChartWarm", None, "7 map reads a section"),
    ("Horse report, 7 starts drawn, 30 collected", "BM_HorseReport", 100e3, ""),
    ("Chart report", "BM_ChartReport", 100e3, ""),
    ("Right step to the next race", "BM_RightStep", None, ""),
    ("Trainer command, 255 lines built", "BM_TrainerLines", 2e6, ""),
    ("Sort by horse, 255 lines", "BM_TrainerSort/0", None, ""),
    ("Sort by jockey, 255 lines", "BM_TrainerSort/1", None, ""),
    ("Sort by track, 255 lines", "BM_TrainerSort/2", None, ""),
    ("Sort by date, 255 lines", "BM_TrainerSort/3", None, ""),
    ("Horse picker fill, 255 names", "BM_HorseNeighbourhood", None, ""),
    ("Trainer picker fill, 127 names", "BM_TrainerNeighbourhood", None, ""),
]

PAIRS = [
    ("Horse by name", "BM_Furlox_HorseByName", "BM_Sqlite_HorseByName"),
    ("Starts of a horse by its chain (30)", "BM_Furlox_StartsByChain", "BM_Sqlite_StartsByChain"),
    ("A race's starters", "BM_Furlox_RaceStarters", "BM_Sqlite_RaceStarters"),
    ("A trainer's horses (255, with names)", "BM_Furlox_TrainerHorses", "BM_Sqlite_TrainerHorses"),
]

UNIT = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def load(path):
    with open(path) as f:
        data = json.load(f)
    medians = {}
    for b in data["benchmarks"]:
        if b.get("aggregate_name", "median") != "median":
            continue
        name = b.get("run_name", b["name"])
        medians[name] = b
    return data.get("context", {}), medians


def nanos(b):
    return b["real_time"] * UNIT[b.get("time_unit", "ns")]


def text(ns):
    if ns >= 1e6:
        return f"{ns / 1e6:.1f} ms"
    if ns >= 1e3:
        return f"{ns / 1e3:.1f} µs"
    return f"{ns:.0f} ns"


def reads(b):
    if "reads" not in b:
        return ""
    r = b["reads"]
    shown = f"{r:,.0f}" if r >= 100 else f"{r:.1f}"
    if "map_reads" in b:
        shown += f" ({b['map_reads']:.1f} map, at most {b.get('max_map_reads', 0):.0f})"
    elif "max_reads" in b:
        shown += f" (at most {b['max_reads']:.0f})"
    return shown


def main():
    context, medians = load(sys.argv[1])
    repetitions = sys.argv[2] if len(sys.argv) > 2 else "?"
    gui = {}
    if len(sys.argv) > 3 and os.path.exists(sys.argv[3]):
        with open(sys.argv[3]) as f:
            for line in f:
                parts = line.split()
                if len(parts) == 2:
                    gui[parts[0]] = float(parts[1])

    out = []
    out.append("| Operation | Median | Target | Met | Reads / op | Bound |")
    out.append("|---|---:|---:|:---:|---:|---|")
    for label, name, target, bound in ROWS:
        b = medians.get(name)
        if b is None:
            out.append(f"| {label} | (not run) | | | | |")
            continue
        ns = nanos(b)
        goal = f"< {text(target)}" if target else ""
        met = ("yes" if ns < target else "**no**") if target else ""
        if "bound" in b:
            bound = f"≤ {b['bound']:.0f} ({bound})"
        out.append(f"| {label} | {text(ns)} | {goal} | {met} | {reads(b)} | {bound} |")
    if "start_ms" in gui:
        ms = gui["start_ms"]
        out.append(f"| Furlox32, start to the main window shown | {ms:.0f} ms | < 500 ms | "
                   f"{'yes' if ms < 500 else '**no**'} | | |")
    if "rss_kb" in gui:
        mb = gui["rss_kb"] / 1024
        seen = gui.get("recent_names")
        label = "Furlox32, resident memory after 100 lookups"
        if seen is not None:
            label += f" (recent list then full: {seen:.0f} of 30 names)"
        out.append(f"| {label} | {mb:.0f} MB | < 80 MB | "
                   f"{'yes' if mb < 80 else '**no**'} | | |")

    out.append("")
    out.append("| The same lookup | Furlox | SQLite | SQLite / Furlox | Furlox faster |")
    out.append("|---|---:|---:|---:|:---:|")
    for label, ours, theirs in PAIRS:
        a, b = medians.get(ours), medians.get(theirs)
        if a is None or b is None:
            out.append(f"| {label} | (not run) | | | |")
            continue
        x, y = nanos(a), nanos(b)
        out.append(f"| {label} | {text(x)} | {text(y)} | {y / x:.1f} | "
                   f"{'yes' if x < y else '**no**'} |")

    cpus = context.get("num_cpus", "?")
    mhz = context.get("mhz_per_cpu", "?")
    out.append("")
    out.append(f"Medians of {repetitions} repetitions on {cpus} CPUs at "
               f"{mhz} MHz, {context.get('date', '')}; reads are records read through the file "
               "layer per operation, over all twelve files.")
    print("\n".join(out))


if __name__ == "__main__":
    main()
