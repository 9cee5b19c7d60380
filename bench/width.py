#!/usr/bin/env python3
"""How many jobs a batch should run at once: `telvar-convert --batch` over a folder of a
day's jobs (bench/gen_jobs.py) with --jobs 1, 2, 4, 8 and one per processor, and with no
--jobs (the default), into an output folder on a memory file system (/dev/shm) and on the
disk of the build, with the machine as it is and with half its processors kept busy by
spinning processes. Figures: the median wall time a job over ROUNDS rounds (the widths run
in another order each round) and the batch's CPU time a job; the default should stay within
10 % of the best width everywhere.

    width.py CONVERT [JOBS [ROUNDS]]          (default 300 jobs, 5 rounds)

With --report the jobs are instead 16 jobs of a million coordinate lines that match nothing
(each a report of a million lines), printed to /dev/null: a batch with more jobs at once
should be no slower than with one.
"""
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def spinners(count):
    code = "import os\nwhile True: pass\n"
    return [subprocess.Popen([sys.executable, "-c", code]) for _ in range(count)]


def run(argv):
    start = time.perf_counter()
    with open(os.devnull, "wb") as null:
        proc = subprocess.Popen(argv, stdout=null, stderr=null)
        _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) not in (0, 1):
        raise SystemExit("%s failed" % " ".join(argv))
    return wall, usage.ru_utime + usage.ru_stime


def report_jobs(folder):
    rng = random.Random(16)
    for j in range(16):
        with open(os.path.join(folder, "r%02d.raw" % j), "wb") as f:
            f.write(b"KRT-500 v3.0\r\nSS A,1.6,K\r\n")
        with open(os.path.join(folder, "r%02d.xyz" % j), "wb") as f:
            f.write(b"KRT-500 v3.0\r\n")
            f.write(b"".join(b"U%d,%.3f,%.3f,%.3f\r\n" % (i, rng.uniform(3e6, 4e6), rng.uniform(4e5, 6e5), 50.0)
                             for i in range(1000000)))


def main():
    args = sys.argv[1:]
    report = "--report" in args
    if report:
        args.remove("--report")
    convert = os.path.abspath(args[0])
    count = int(args[1]) if len(args) > 1 else (16 if report else 300)
    rounds = int(args[2]) if len(args) > 2 else 5
    cores = os.cpu_count()
    widths = sorted({1, 2, 4, 8, cores}) + [None]
    scratch = tempfile.mkdtemp(prefix="telvar-width.", dir=os.environ.get("TMPDIR"))
    jobs = os.path.join(scratch, "jobs")
    os.makedirs(jobs)
    if report:
        report_jobs(jobs)
    else:
        subprocess.run([sys.executable, os.path.join(HERE, "gen_jobs.py"), jobs, str(count)], check=True)
    disk = os.path.join(os.path.dirname(HERE), "build", "bench", "width-out")
    places = [("tmpfs", "/dev/shm/telvar-width-out")] if report else [("tmpfs", "/dev/shm/telvar-width-out"),
                                                                       ("disk", disk)]
    loads = [("as it is", 0)] if report else [("as it is", 0), ("half busy", cores // 2)]
    print("%d jobs, %d processors; load average before: %s" % (count, cores, open("/proc/loadavg").read().strip()))
    try:
        for load_name, busy in loads:
            spinning = spinners(busy)
            try:
                for place, out in places:
                    walls = {w: [] for w in widths}
                    cpus = {w: [] for w in widths}
                    for r in range(rounds):
                        order = widths[r % len(widths):] + widths[:r % len(widths)]
                        for w in order:
                            shutil.rmtree(out, ignore_errors=True)
                            os.makedirs(out)
                            argv = [convert] + (["--report"] if report else []) + ["--batch", jobs, "--out", out]
                            if w is not None:
                                argv += ["--jobs", str(w)]
                            wall, cpu = run(argv)
                            walls[w].append(wall)
                            cpus[w].append(cpu)
                    medians = {w: statistics.median(walls[w]) for w in widths}
                    best = min(medians[w] for w in widths if w is not None)
                    print("  %s, %s:" % (place, load_name))
                    for w in widths:
                        print("    --jobs %-8s %8.3f ms a job (%5.2fx the best), CPU %7.3f ms a job" % (
                            "default" if w is None else w, medians[w] * 1e3 / count, medians[w] / best,
                            statistics.median(cpus[w]) * 1e3 / count))
                    shutil.rmtree(out, ignore_errors=True)
            finally:
                for p in spinning:
                    p.kill()
                    p.wait()
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    print("load average after: %s" % open("/proc/loadavg").read().strip())


if __name__ == "__main__":
    main()
