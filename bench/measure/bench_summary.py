#!/usr/bin/env python3
# Summary of one run of the path-engine and protocol benchmarks: ratios to pugixml and growth with size.
"""usage: bench_summary.py RESULT.json...

Reads Google Benchmark JSON results (aggregates or single runs; the median
is taken where repetitions were run) and prints two Markdown tables:
every pushscan benchmark beside its pugixml counterpart (a name with
"Pugixml" in place of "Engine", or with "Pugixml" appended), and every
benchmark with a size argument (NAME/1, NAME/10, NAME/100) as time per
byte against the 1x document: a ratio near 1 at 10x and 100x is linear."""
import json
import sys


def times(paths):
    """name -> (real time in ns, bytes counter or None), medians where repeated."""
    found = {}
    for path in paths:
        with open(path) as f:
            results = json.load(f)["benchmarks"]
        for b in results:
            name = b.get("run_name", b["name"])
            if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
                continue
            if b.get("run_type") == "iteration" and name in found:
                continue
            scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
            found[name] = (b["real_time"] * scale, b.get("bytes"))
    return found


def show(ns):
    if ns >= 1e6:
        return "%.2f ms" % (ns / 1e6)
    if ns >= 1e3:
        return "%.2f µs" % (ns / 1e3)
    return "%.0f ns" % ns


def counterpart(name, found):
    for candidate in (name.replace("Engine", "Pugixml"), name + "Pugixml"):
        if candidate != name and candidate in found:
            return candidate
    return None


def pair_table(found):
    rows = ["| Job | pushscan | pugixml | pushscan / pugixml |", "|---|---|---|---|"]
    for name in sorted(found):
        if "Pugixml" in name:
            continue
        other = counterpart(name, found)
        if other is None:
            continue
        ours, theirs = found[name][0], found[other][0]
        rows.append("| %s | %s | %s | %.1f |" % (name, show(ours), show(theirs), ours / theirs))
    return rows


def growth_table(found):
    rows = ["| Benchmark | size | bytes | time | time per byte vs 1x |", "|---|---|---|---|---|"]
    groups = {}
    for name, value in found.items():
        base, _, arg = name.partition("/")
        if arg.isdigit():
            groups.setdefault(base, {})[int(arg)] = value
    for base in sorted(groups):
        sizes = groups[base]
        if 1 not in sizes:
            continue
        one_ns, one_bytes = sizes[1]
        for factor in sorted(sizes):
            ns, size = sizes[factor]
            if size and one_bytes:
                per_byte = (ns / size) / (one_ns / one_bytes)
                shown_bytes = "%d" % size
            else:
                per_byte = (ns / factor) / one_ns
                shown_bytes = "-"
            rows.append("| %s | %dx | %s | %s | %.2f |" % (base, factor, shown_bytes, show(ns), per_byte))
    return rows


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    found = times(sys.argv[1:])
    print("\n".join(pair_table(found)))
    print()
    print("\n".join(growth_table(found)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
