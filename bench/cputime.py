#!/usr/bin/env python3
"""CPU time (user + system) and wall time of telvar-convert against `wc -l` on the same
files: the bench's three jobs and the shape table, medians of RUNS runs. The two commands
take turns run by run, so that a machine that speeds up or slows down meanwhile affects
them alike; CPU time is what a job costs when other work shares the cores.

    cputime.py CONVERT FOLDER RUNS [abc] [shapes]

FOLDER holds the files of bench/gen.py (abc) and bench/shapes.py (shapes).
"""
import os
import statistics
import subprocess
import sys
import time

SHAPES = [
    ("decimals3", "P1,3512345.678,512345.678,45.123 (CR LF)"),
    ("digits15", "up to 15 digits"),
    ("intz", "integer Z"),
    ("integers", "integers only"),
    ("spaces", "a space after each comma"),
    ("code", "a fourth field (code)"),
    ("signs", "signs (+X, -Y, -Z)"),
    ("lf", "three decimals, LF"),
    ("digits17", "16 to 17 digits"),
]


def run_once(argv, folder):
    start = time.perf_counter()
    with open(os.devnull, "wb") as null:
        proc = subprocess.Popen(argv, stdout=null, stderr=null, cwd=folder)
        _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    if status != 0:
        raise SystemExit("%s failed" % " ".join(argv))
    return (usage.ru_utime + usage.ru_stime) * 1e3, wall * 1e3


def measure(commands, runs, folder):
    """Median CPU and wall milliseconds of each command, run in turns, and its peak memory
    in MB (GNU time; the rusage of a child forked from Python counts Python's pages)."""
    for argv in commands:  # warm-up: the files in the page cache
        run_once(argv, folder)
    cpu = [[] for _ in commands]
    wall = [[] for _ in commands]
    for _ in range(runs):
        for i, argv in enumerate(commands):
            c, w = run_once(argv, folder)
            cpu[i].append(c)
            wall[i].append(w)
    return [(statistics.median(c), statistics.median(w), peak_mb(argv, folder)) for c, w, argv in zip(cpu, wall, commands)]


def peak_mb(argv, folder):
    if not os.path.exists("/usr/bin/time"):
        return float("nan")
    with open(os.devnull, "wb") as null:
        out = subprocess.run(["/usr/bin/time", "-f", "%M"] + argv, cwd=folder, stdout=null, stderr=subprocess.PIPE)
    return int(out.stderr.split()[-1]) / 1024.0


def row(label, wc, conv):
    print("   %-42s %7.1f %7.1f %8.1f %8.1f %7.2fx %7.2fx %6.1f" % (label, wc[0], wc[1], conv[0], conv[1],
                                                                 conv[0] / wc[0], conv[1] / wc[1], conv[2]))
    return conv[0] / wc[0]


def main():
    convert, folder, runs = os.path.abspath(sys.argv[1]), sys.argv[2], int(sys.argv[3])
    parts = sys.argv[4:] or ["abc", "shapes"]
    print()
    print("CPU time (user + system) and wall time, medians of %d runs, ms:" % runs)
    print("   %-42s %7s %7s %8s %8s %8s %8s %6s" % ("", "wc cpu", "wc wall", "tv cpu", "tv wall", "cpu x", "wall x",
                                                "MB"))
    verdicts = []
    if "abc" in parts:
        for goal, raw, xyz, counted, limit in (("a) 100 MB measurement file", "big.raw", "big.xyz", "big.raw", 1.5),
                                                ("b) 1,000,000 coordinate lines", "table.raw", "table.xyz", "table.xyz", 4),
                                                ("c) 1,000,000 lines, half no point", "repeat.raw", "repeat.xyz",
                                                 "repeat.xyz", 4)):
            wc, conv = measure([["wc", "-l", counted], [convert, raw, xyz, "out.txt"]], runs, folder)
            ratio = row(goal, wc, conv)
            verdicts.append(("%s CPU at most %.1fx" % (goal[:2], limit), ratio <= limit))
    if "shapes" in parts:
        print("   shape table (1,000,000 lines each, shapes.raw's 1000 records):")
        ratios = {}
        for name, label in SHAPES:
            xyz = name + ".xyz"
            wc, conv = measure([["wc", "-l", xyz], [convert, "shapes.raw", xyz, "out.txt"]], runs, folder)
            ratios[name] = row("%-10s %s" % (name, label), wc, conv)
        fastest = min(ratios.values())
        worst15 = max(r for n, r in ratios.items() if n != "digits17")
        print("   fastest shape %.2fx; slowest of up to 15 digits %.2fx (%.2f times the fastest); 16 to 17 digits %.2f "
              "times the fastest" % (fastest, worst15, worst15 / fastest, ratios["digits17"] / fastest))
        verdicts.append(("shapes within 1.5x of the fastest", worst15 <= 1.5 * fastest))
        verdicts.append(("16 to 17 digits within 4x of the fastest", ratios["digits17"] <= 4 * fastest))
    print("goals by CPU time: " + ", ".join("%s %s" % (what, "met" if ok else "MISSED") for what, ok in verdicts))


if __name__ == "__main__":
    main()
