#!/usr/bin/env python3
"""Runs two builds of telvar-convert on the same generated jobs and compares what they do:
exit status, standard output, standard error and the written file, byte for byte.

    bench/jobs.py OLD_CONVERT NEW_CONVERT [COUNT [SEED [SHARD/SHARDS]]]

(SHARD/SHARDS: only the jobs whose number modulo SHARDS is SHARD, to run on several cores.
A quarter of the jobs are large, every job with JOBS_ALL_LARGE=1 in the environment.
The jobs run in $TMPDIR: a memory file system there spares the written files' flushes.)

Each job is a measurement file and a coordinate file made from the seed: coordinate lines
of every shape (three decimals, up to 17 digits, integers, signs, white space around the
fields, a fourth field, exponents), LF or CR LF, blank lines and runs of them, names of the
records and others, negative X; a malformed line in about a third of the jobs, a Ctrl-Z in
a tenth, no last line break in a fifth, lines longer than the read buffer now and then;
about a quarter of the coordinate files larger than 1 MB. Options: --report, --order 0 to
3, --utf8, output to a file or to "-". Prints the jobs that differ and a count.
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile

HEADERS = [b"KRT-500 v3.0", b"KRT-520 v3.0"]


def number(rng, shape):
    v = rng.uniform(-1e3, 4e6) if rng.random() < 0.05 else rng.uniform(0, 4e6)
    if shape == "decimals3":
        return b"%.3f" % v
    if shape == "digits15":
        return (b"%.15g" % v)[:16]
    if shape == "integer":
        return b"%d" % int(v)
    if shape == "signs":
        return (b"+" if rng.random() < 0.5 else b"") + b"%.3f" % v
    if shape == "digits17":
        return b"%.17g" % v
    if shape == "exponent":
        return b"%.6e" % v
    if shape == "odd":
        return rng.choice([b".5", b"5.", b"-.5", b"0", b"-0.000", b"00012.50", b"1" * rng.randint(18, 80),
                           b"1e400", b"1e-400", b"0x10", b"inf", b"1.2.3", b"--1", b"+-1", b"", b"1 2", b"1e"])
    raise ValueError(shape)


SHAPES = ["decimals3", "digits15", "integer", "signs", "digits17", "exponent"]


def point_line(rng, name, main_shape, spaced, code, odd_rate):
    shape = main_shape if rng.random() < 0.9 else rng.choice(SHAPES)
    if rng.random() < odd_rate:
        shape = "odd"
    nums = [number(rng, shape) for _ in range(3)]
    if spaced or rng.random() < 0.03:
        nums = [rng.choice([b"", b" ", b"\t", b"  "]) + n + rng.choice([b"", b" ", b"\t"]) for n in nums]
    line = name + b"," + b",".join(nums)
    if code or rng.random() < 0.02:
        line += rng.choice([b",TREE", b", K", b",", b",1,2,3", b" ,x"])
    return line


def malformed_line(rng, name):
    return rng.choice([name, name + b",1,2", name + b",1,2,x", name + b";1;2;3", name + b",1,,2",
                       name + b",1,2,3 4", name + b",1e,2,3", b"\x01" + name + b"1,2", name + b",1,2,3\x00"])


def make_job(rng, big):
    eol_raw = rng.choice([b"\r\n", b"\n"])
    n_records = rng.choice([0, 1, 5, 50, 300, 1000, 1000, rng.randint(1, 1000)])
    if rng.random() < 0.02:
        n_records = 1001
    names = []
    pool = [b"P%d" % i for i in range(1, 3000)] + [b"\xbf\xd8\xd6\xc6%d" % i for i in range(50)] + [b"", b"A B", b"STN-1"]
    raw = [rng.choice(HEADERS) if rng.random() > 0.02 else b"KRT-500 v3.1"]
    for _ in range(n_records):
        name = rng.choice(pool)
        names.append(name)
        tag = rng.choice([b"STN", b"SS", b"SS", b"BKB", b"BS", b"FS"])
        raw.append(tag + b" " + name + b",1.600," + rng.choice([b"K", b"TREE", b"", b"\xca\xf7"]))
        if rng.random() < 0.3:
            raw.append(rng.choice([b"HV 12.3456,89.0123", b"SD 1,2,3", b"NOTE x"]))
    raw_bytes = eol_raw.join(raw) + eol_raw

    main_shape = rng.choice(SHAPES[:5] + ["decimals3"])
    spaced = rng.random() < 0.2
    code = rng.random() < 0.15
    odd_rate = rng.choice([0, 0, 0, 0, 0, 0, 1e-5, 1e-4, 1e-4, 1e-2])
    eol = rng.choice([b"\r\n", b"\n"])
    n_lines = rng.randint(70000, 110000) if big else rng.choice([0, 1, 3, 30, 300, 3000, rng.randint(0, 8000)])
    lines = [rng.choice(HEADERS) if rng.random() > 0.01 else b"KRT-500 v3.0x"]
    others = [b"Q%d" % i for i in range(200)]
    # A large file repeats a few thousand lines made like the others, in random order.
    made = min(n_lines, 3000)
    for i in range(made):
        r = rng.random()
        if r < 0.03:
            lines.append(rng.choice([b"", b" ", b"\t", b"\r", b"  \v\f"]))
            if rng.random() < 0.05:
                lines.extend([b""] * rng.randint(1, 3000))
            continue
        name = rng.choice(names) if names and r < 0.6 else rng.choice(others + pool[:50])
        lines.append(point_line(rng, name, main_shape, spaced, code, odd_rate))
    if n_lines > made:
        lines += rng.choices(lines[1:], k=n_lines - made)
    if n_lines and rng.random() < 0.01:
        lines.insert(rng.randint(1, len(lines)), b"L," + b"1" * rng.randint(70000, 140000) + b",2,3")
    if n_lines and rng.random() < 0.33:
        lines.insert(rng.randint(1, len(lines)), malformed_line(rng, b"M"))
    xyz = eol.join(lines)
    if rng.random() > 0.2:
        xyz += eol
    if rng.random() < 0.1:
        at = rng.randint(0, len(xyz))
        xyz = xyz[:at] + b"\x1a" + xyz[at:]
    if rng.random() < 0.05:
        raw_bytes = raw_bytes[: rng.randint(0, len(raw_bytes))]
    args = []
    if rng.random() < 0.4:
        args.append("--report")
    if rng.random() < 0.6:
        args += ["--order", str(rng.randint(0, 3))]
    if rng.random() < 0.1:
        args.append("--utf8")
    out = "-" if rng.random() < 0.2 else "out.txt"
    return raw_bytes, xyz, args, out


def run(convert, folder, args):
    os.makedirs(folder, exist_ok=True)
    p = subprocess.run([convert] + args, cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out_path = os.path.join(folder, "out.txt")
    written = None
    if os.path.exists(out_path):
        with open(out_path, "rb") as f:
            written = f.read()
        os.remove(out_path)
    return p.returncode, p.stdout, p.stderr, written


def main():
    old, new = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 10000
    seed = int(sys.argv[4]) if len(sys.argv) > 4 else 21
    shard, shards = (int(x) for x in sys.argv[5].split("/")) if len(sys.argv) > 5 else (0, 1)
    work = tempfile.mkdtemp(prefix="telvar-jobs.")
    differ = big_jobs = ran = 0
    statuses = {}
    try:
        for job in range(shard, count, shards):
            ran += 1
            rng = random.Random(seed * 1000003 + job)
            raw, xyz, args, out = make_job(rng, big=job % 8 in (0, 3) or bool(os.environ.get("JOBS_ALL_LARGE")))
            raw_path, xyz_path = os.path.join(work, "job.raw"), os.path.join(work, "job.xyz")
            with open(raw_path, "wb") as f:
                f.write(raw)
            with open(xyz_path, "wb") as f:
                f.write(xyz)
            big_jobs += len(xyz) > 1000000
            argv = args + [raw_path, xyz_path, out]
            a = run(old, os.path.join(work, "old"), argv)
            b = run(new, os.path.join(work, "new"), argv)
            statuses[a[0]] = statuses.get(a[0], 0) + 1
            if a != b:
                differ += 1
                keep = os.path.join(work, "differ-%d" % job)
                os.makedirs(keep)
                shutil.copy(raw_path, keep)
                shutil.copy(xyz_path, keep)
                print("job %d differs: %s (kept in %s)" % (job, " ".join(argv), keep), flush=True)
                print("   old: %r" % (a[:3],), flush=True)
                print("   new: %r" % (b[:3],), flush=True)
            if ran % 500 == 0:
                print("%d jobs, %d differ" % (ran, differ), flush=True)
    finally:
        if differ == 0:
            shutil.rmtree(work)
    print("%d jobs (%d with a coordinate file over 1 MB), exit statuses %s: %d differ"
          % (ran, big_jobs, dict(sorted(statuses.items())), differ))
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
