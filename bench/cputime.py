#!/usr/bin/env python3
"""CPU time (user + system) and wall time of commands, run alternately: the median of each.

    cputime.py RUNS -- CMD1 ARGS... -- CMD2 ARGS... [-- ...]

Prints one line per command: median CPU ms, median wall ms, then the command. The
commands take turns run by run, so that a machine that speeds up or slows down meanwhile
affects them alike. Output of the commands is discarded.
"""
import os
import statistics
import subprocess
import sys
import time


def run_once(argv):
    start = time.perf_counter()
    with open(os.devnull, "wb") as null:
        proc = subprocess.Popen(argv, stdout=null, stderr=null)
        _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    return (usage.ru_utime + usage.ru_stime) * 1e3, wall * 1e3, status


def main():
    runs = int(sys.argv[1])
    commands, current = [], None
    for arg in sys.argv[2:]:
        if arg == "--":
            current = []
            commands.append(current)
        else:
            current.append(arg)
    cpu = [[] for _ in commands]
    wall = [[] for _ in commands]
    for _ in range(2):  # warm-up: the files in the page cache
        for argv in commands:
            run_once(argv)
    for _ in range(runs):
        for i, argv in enumerate(commands):
            c, w, _ = run_once(argv)
            cpu[i].append(c)
            wall[i].append(w)
    for i, argv in enumerate(commands):
        print("%9.2f %9.2f  %s" % (statistics.median(cpu[i]), statistics.median(wall[i]), " ".join(argv)))


if __name__ == "__main__":
    main()
