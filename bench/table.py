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
    ("FindChart, probe cache warm", "BM_FindChartWarm", None, "4 map reads a section"),
    ("Horse report, one horse of 30 starts, 7 drawn", "BM_HorseReport", 100e3, ""),
    ("Horse report of a random horse, the files' pages given back before it (as Furlox32 does "
     "when idle)", "BM_HorseReportRandomReleased", None, ""),
    ("Chart report", "BM_ChartReport", 8e3, ""),
    ("Right step to the next race", "BM_RightStep", None, ""),
    ("Trainer command, 255 lines built", "BM_TrainerLines", 2e6, ""),
    ("Sort by horse, 255 lines", "BM_TrainerSort/0", None, ""),
    ("Sort by jockey, 255 lines", "BM_TrainerSort/1", None, ""),
    ("Sort by track, 255 lines", "BM_TrainerSort/2", None, ""),
    ("Sort by date, 255 lines", "BM_TrainerSort/3", None, ""),
    ("Horse picker fill, 255 names", "BM_HorseNeighbourhood", None, ""),
    ("Trainer picker fill, 127 names", "BM_TrainerNeighbourhood", None, ""),
]

# Operation, Furlox's benchmark, the limit's, target in nanoseconds, target ratio to the limit.
LIMITS = [
    ("FindHorse, 65,536 names spread over the file", "BM_FindHorseFound",
     "BM_Limit_FindHorseFound", 1.2e3, 2.0),
    ("FindHorse, 65,536 names not stored", "BM_FindHorseNotFound",
     "BM_Limit_FindHorseNotFound", None, None),
    ("FindHorse, the 1,024 names of the earlier figures", "BM_FindHorseFewNames",
     "BM_Limit_FindHorseFewNames", None, None),
    ("Trainer search, 1,024 prefixes spread over the file", "BM_FindPerson/0",
     "BM_Limit_FindPerson/0", None, None),
    ("Jockey search, 1,024 prefixes spread over the file", "BM_FindPerson/1",
     "BM_Limit_FindPerson/1", None, None),
    ("Horse report, 4,096 random horses", "BM_HorseReportRandom",
     "BM_Limit_HorseReportRandom", 15e3, 1.5),
    ("OpenDatabase, with the calendar", "BM_OpenDatabase/real_time",
     "BM_Limit_OpenWithCalendar/real_time", 3e6, None),
]

PAIRS = [
    ("Horse by name (65,536 spread)", "BM_Furlox_HorseByName", "BM_Sqlite_HorseByName"),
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


def figures(path):
    values = {}
    if path and os.path.exists(path):
        with open(path) as f:
            for line in f:
                parts = line.split()
                if len(parts) == 2:
                    values[parts[0]] = float(parts[1])
    return values


def main():
    context, medians = load(sys.argv[1])
    repetitions = sys.argv[2] if len(sys.argv) > 2 else "?"
    gui = figures(sys.argv[3] if len(sys.argv) > 3 else None)
    cold = figures(sys.argv[4] if len(sys.argv) > 4 else None)

    out = []
    out.append("| Full sample, page cache warm | Furlox | Limit | Furlox / limit | Target | Met "
               "| Reads / op |")
    out.append("|---|---:|---:|---:|---|:---:|---:|")
    for label, ours, theirs, target, ratio in LIMITS:
        a, b = medians.get(ours), medians.get(theirs)
        if a is None or b is None:
            out.append(f"| {label} | (not run) | | | | | |")
            continue
        x, y = nanos(a), nanos(b)
        goals, met = [], []
        if target:
            goals.append(f"≤ {text(target)}")
            met.append(x <= target)
        if ratio:
            goals.append(f"≤ {ratio:g}× the limit")
            met.append(x <= ratio * y)
        shown = ("yes" if all(met) else "**no**") if met else ""
        out.append(f"| {label} | {text(x)} | {text(y)} | {x / y:.1f}× | {', '.join(goals)} | "
                   f"{shown} | {reads(a)} |")

    out.append("")
    out.append("| Operation | Median | Target | Met | Reads / op | Bound |")
    out.append("|---|---:|---:|:---:|---:|---|")
    for label, name, target, bound in ROWS:
        b = medians.get(name)
        if b is None:
            out.append(f"| {label} | (not run) | | | | |")
            continue
        ns = nanos(b)
        goal = f"≤ {text(target)}" if target else ""
        met = ("yes" if ns <= target else "**no**") if target else ""
        if "bound" in b:
            bound = f"≤ {b['bound']:.0f} ({bound})"
        out.append(f"| {label} | {text(ns)} | {goal} | {met} | {reads(b)} | {bound} |")
    if "start_ms" in gui:
        ms = gui["start_ms"]
        out.append(f"| Furlox32, start to the main window shown | {ms:.0f} ms | ≤ 500 ms | "
                   f"{'yes' if ms <= 500 else '**no**'} | | |")
    if "rss_kb" in gui:
        mb = gui["rss_kb"] / 1024
        seen = gui.get("recent_names")
        label = "Furlox32, resident memory after 100 lookups"
        if seen is not None:
            label += f" (recent list then full: {seen:.0f} of 30 names)"
        out.append(f"| {label} | {mb:.0f} MB | ≤ 50 MB | "
                   f"{'yes' if mb <= 50 else '**no**'} | | |")
        if "rss_anon_kb" in gui and "rss_file_kb" in gui:
            out.append(f"| of which anonymous (the program's own memory) | "
                       f"{gui['rss_anon_kb'] / 1024:.0f} MB | | | | |")
            out.append(f"| of which pages of files mapped into it (data files, libraries; "
                       f"shared with the page cache) | {gui['rss_file_kb'] / 1024:.0f} MB | | | | |")

    out.append("")
    out.append("| The same lookup | Furlox | SQLite, default | SQLite, immutable | "
               "SQLite, one read transaction | Fastest SQLite / Furlox | ≥ 3× |")
    out.append("|---|---:|---:|---:|---:|---:|:---:|")
    for label, ours, theirs in PAIRS:
        a = medians.get(ours)
        peers = [medians.get(f"{theirs}/{setup}") for setup in range(3)]
        if a is None or any(p is None for p in peers):
            out.append(f"| {label} | (not run) | | | | | |")
            continue
        x = nanos(a)
        ys = [nanos(p) for p in peers]
        best = min(ys)
        out.append(f"| {label} | {text(x)} | {text(ys[0])} | {text(ys[1])} | {text(ys[2])} | "
                   f"{best / x:.1f} | {'yes' if best >= 3 * x else '**no**'} |")

    if cold:
        out.append("")
        out.append(f"| Page cache cold (medians of {cold.get('cold_runs', 0):.0f} runs) | Figure |")
        out.append("|---|---:|")
        rows = [
            ("OpenDatabase, the files evicted first", "cold_open_ms", "{:.1f} ms"),
            ("file pages read by that open", "cold_open_pages", "{:,.0f} pages"),
            ("the same files read whole, as the earlier file layer did at open",
             "cold_read_whole_ms", "{:.1f} ms"),
            ("file pages read by that", "cold_read_whole_pages", "{:,.0f} pages"),
            ("first horse report after the open, a horse of 30 starts", "cold_report30_us",
             "{:,.0f} µs"),
            ("file pages read by that report", "cold_report30_pages", "{:,.0f} pages"),
            ("first horse report after the open, a random horse", "cold_report_random_us",
             "{:,.0f} µs"),
            ("file pages read by that report", "cold_report_random_pages", "{:,.0f} pages"),
            ("starts of the random horses", "cold_report_random_starts", "{:.0f}"),
            ("pages of the files left in the cache after evicting (mincore)",
             "cold_pages_left_after_evicting", "{:.0f}"),
            ("the same, as fincore shows it", "fincore_pages_after_evicting", "{:.0f}"),
        ]
        for label, key, fmt in rows:
            if key in cold:
                out.append(f"| {label} | {fmt.format(cold[key])} |")

    cpus = context.get("num_cpus", "?")
    mhz = context.get("mhz_per_cpu", "?")
    out.append("")
    out.append(f"Medians of {repetitions} repetitions on {cpus} CPUs at "
               f"{mhz} MHz, {context.get('date', '')}, load average "
               f"{', '.join(f'{v:.1f}' for v in context.get('load_avg', []))}; reads are records "
               "read through the file layer per operation, over all twelve files.")
    print("\n".join(out))


if __name__ == "__main__":
    main()
