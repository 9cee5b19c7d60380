#!/usr/bin/env python3
"""Small jobs against the floor: what telvar-convert costs beyond the I/O that no
conversion can avoid (bench/floor.c: both files read 64 KiB at a time, their bytes written
through a temporary that is flushed and renamed, the folder flushed).

    smalljobs.py FLOOR [LABEL=]CONVERT [[LABEL=]CONVERT ...] [--runs N] [--wine]

For each job (the example job; a day's job, 1,000 points from 3,000 measurement lines and
1,000 coordinate lines; the same in each other format; `--version`) every program runs N
times (default 200), in turns, so that a machine that speeds up or slows down meanwhile
affects them alike; the figures are medians of the process's CPU time (user + system),
its page faults (minor + major) and its peak resident memory. The goals are ratios to the
floor: the example job at most 1.5 times, a day's job at most 2 times, `--version` at most
150 page faults. With --wine the converters are Windows builds run under wine (CPU time
then counts the wine process, not its server; the figures compare the builds, not the
floor). The load average is printed: other work on the machine shows there.
"""
import os
import random
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def day_job(folder):
    """1,000 measured points (40 stations with their backsights among them), each a
    record line and two observation lines, and their 1,000 coordinate lines, CR LF."""
    rng = random.Random(34)
    raw = [b"KRT-520 v3.0\r\n"]
    xyz = [b"KRT-520 v3.0\r\n"]
    for r in range(1000):
        if r % 25 == 0:
            name = b"K%d" % r
            raw.append(b"STN %s,1.%03d,CTRL\r\n" % (name, rng.randint(400, 700)))
        else:
            name = b"%d" % (1000 + r)
            raw.append(b"SS %s,1.600,%s\r\n" % (name, rng.choice([b"TREE", b"FENCE", b"KERB", b""])))
        raw.append(b"HV %.4f,%.4f\r\n" % (rng.uniform(0, 360), rng.uniform(60, 120)))
        raw.append(b"SD %.4f,%.4f,%.3f\r\n" % (rng.uniform(0, 360), rng.uniform(60, 120), rng.uniform(2, 900)))
        xyz.append(b"%s,%.3f,%.3f,%.3f\r\n" % (name, rng.uniform(3.5e6, 3.6e6), rng.uniform(4e5, 6e5),
                                             rng.uniform(20, 120)))
    with open(os.path.join(folder, "day.raw"), "wb") as f:
        f.write(b"".join(raw))
    with open(os.path.join(folder, "day.xyz"), "wb") as f:
        f.write(b"".join(xyz))


def run_once(argv, cwd, env):
    with open(os.devnull, "wb") as null:
        proc = subprocess.Popen(argv, stdout=null, stderr=null, cwd=cwd, env=env)
        _, status, usage = os.wait4(proc.pid, 0)
    if status != 0:
        raise SystemExit("%s failed (%d)" % (" ".join(argv), status))
    return (usage.ru_utime + usage.ru_stime) * 1e3, usage.ru_minflt + usage.ru_majflt


def peak_mb(argv, cwd, env):
    """GNU time's maximum resident set size: the rusage of a child forked from Python counts
    Python's own pages."""
    with open(os.devnull, "wb") as null:
        out = subprocess.run(["/usr/bin/time", "-f", "%M"] + argv, cwd=cwd, env=env, stdout=null,
                             stderr=subprocess.PIPE)
    return int(out.stderr.split()[-1]) / 1024.0


def main():
    args = sys.argv[1:]
    runs = 200
    wine = False
    if "--runs" in args:
        i = args.index("--runs")
        runs = int(args[i + 1])
        del args[i:i + 2]
    if "--wine" in args:
        args.remove("--wine")
        wine = True
    floor = os.path.abspath(args[0])
    # LABEL=PATH names a build in the table; a bare path is named by its position.
    labels = [a.split("=", 1)[0] if "=" in a else "build %d" % i for i, a in enumerate(args[1:], 1)]
    converts = [os.path.abspath(a.split("=", 1)[-1]) for a in args[1:]]
    work = tempfile.mkdtemp(prefix="telvar-small.", dir=os.environ.get("TMPDIR"))
    day_job(work)
    examples = os.path.join(os.path.dirname(HERE), "examples")
    for name in ("job.raw", "job.xyz"):
        with open(os.path.join(examples, name), "rb") as src, open(os.path.join(work, name), "wb") as dst:
            dst.write(src.read())
    env = dict(os.environ)
    prefix = []
    if wine:
        prefix = ["wine"]
        env.setdefault("WINEDEBUG", "-all")
        env.setdefault("LC_ALL", "zh_CN.UTF-8")
    jobs = [
        ("example job", ["job.raw", "job.xyz", "out.txt"]),
        ("day's job", ["day.raw", "day.xyz", "out.txt"]),
        ("day's job, --format dxf", ["--format", "dxf", "day.raw", "day.xyz", "out.dxf"]),
        ("day's job, --format geojson", ["--format", "geojson", "--crs", "EPSG:4547", "day.raw", "day.xyz", "out.geojson"]),
        ("day's job, --format kml --crs", ["--format", "kml", "--crs", "EPSG:4547", "day.raw", "day.xyz", "out.kml"]),
        ("--version", ["--version"]),
    ]
    print("load average before: %s" % open("/proc/loadavg").read().strip())
    print("medians of %d runs, in turns; CPU ms (user + system), page faults, peak MB" % runs)
    header = "  %-32s" % "" + "".join("  %-26s" % l for l in labels)
    print(header + "  %-20s" % "floor")
    for label, argv in jobs:
        commands = [prefix + [c] + argv for c in converts]
        files = [a for a in argv if a.endswith((".raw", ".xyz"))]
        has_floor = not wine and len(files) == 2
        if has_floor:
            commands.append([floor, files[0], files[1], "floor.out"])
        results = [[] for _ in commands]
        for run in range(runs + 2):
            for i, argv2 in enumerate(commands):
                if argv2[0] == floor and os.path.exists(os.path.join(work, "floor.out.floor-tmp")):
                    os.remove(os.path.join(work, "floor.out.floor-tmp"))
                sample = run_once(argv2, work, env)
                if run >= 2:  # the first runs warm the caches
                    results[i].append(sample)
        medians = [(statistics.median(s[0] for s in r), statistics.median(s[1] for s in r), peak_mb(argv2, work, env))
                   for r, argv2 in zip(results, commands)]
        line = "  %-32s" % label
        floor_cpu = medians[-1][0] if has_floor else None
        for m in medians[:len(converts)]:
            ratio = " %5.2fx" % (m[0] / floor_cpu) if floor_cpu else "       "
            line += "  %6.3f%s %5d %5.1f" % (m[0], ratio, m[1], m[2])
        if has_floor:
            line += "  %6.3f %5d %5.1f" % medians[-1]
        print(line)
    print("load average after: %s" % open("/proc/loadavg").read().strip())
    subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    main()
