#!/usr/bin/env python3
"""Runs two builds of telvar-convert on the same generated jobs and compares what they do:
exit status, standard output, standard error and the written file, byte for byte.

    bench/jobs.py [--formats | --batch | --usage] OLD_CONVERT NEW_CONVERT [COUNT [SEED [SHARD/SHARDS]]]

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

--formats: the single jobs also take --format txt, dxf, geojson or kml (with --crs), half
of them with coordinates of a Gauss-Krueger zone, so that geographic outputs are written.
--batch: each job is a folder of 1 to 12 small jobs run with --batch (names in any letter
case, a measurement file without its coordinate file, outputs already there, --out to a
folder that exists or not, --jobs 1 to 4); every file of the run's folder is compared.
--usage: each job is an argument vector of options as a user types them (abbreviated,
"--order=2", after the files, "--", missing or bad values, unknown ones). NEW_CONVERT is
given it as typed, OLD_CONVERT the same options spelled out in full before the files (what
GNU getopt_long makes of them): both must do the same. Where getopt_long refuses the
vector, NEW_CONVERT must exit 2 with one line naming the problem and where help is.
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile

HEADERS = [b"KRT-500 v3.0", b"KRT-520 v3.0"]


# Where the numbers of a job lie: (low, high, low of the few negative ones).
NUMBER_RANGE = (0, 4e6, -1e3)
ZONE_RANGE = (4e5, 6e5, 3.9e5)  # easting and northing both near a zone's central meridian


def number(rng, shape):
    low, high, negative = NUMBER_RANGE
    v = rng.uniform(negative, high) if rng.random() < 0.05 else rng.uniform(low, high)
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


def make_job(rng, big, formats=False):
    global NUMBER_RANGE
    NUMBER_RANGE = ZONE_RANGE if formats and rng.random() < 0.5 else (0, 4e6, -1e3)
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
    if formats:
        fmt = rng.choice(["txt", "dxf", "dxf", "geojson", "geojson", "kml"])
        if fmt != "txt" and rng.random() < 0.9:
            # --order and --utf8 go with the text only: mostly left out, so that most jobs run.
            args = [a for i, a in enumerate(args) if a not in ("--order", "--utf8") and args[i - 1:i] != ["--order"]]
        args += ["--format", fmt]
        if fmt in ("geojson", "kml") and rng.random() < 0.95:
            args += ["--crs", rng.choice(["EPSG:4548", "EPSG:4527", "EPSG:32650", "EPSG:4549"])]
        if rng.random() < 0.1:
            args += ["--codepage", rng.choice(["936", "1252"])]
    return raw_bytes, xyz, args, out


BATCH_NAMES = [b"a", b"b", b"job1", b"job2", b"Job", b"JOB3", b"\xbf\xd8\xd6\xc6", b"x y", b"z.1", b"-lead"]


def make_batch(rng, folder, formats):
    """Writes a batch's folder and returns the options of its run (relative names)."""
    jobs = os.path.join(folder, "jobs")
    os.makedirs(jobs)
    for name in rng.sample(BATCH_NAMES, rng.randint(1, 8)):
        raw, xyz, args, _ = make_job(rng, big=False, formats=formats)
        raw_ext, xyz_ext = rng.choice([(b".raw", b".xyz")] * 6 + [(b".RAW", b".XYZ"), (b".Raw", b".xyz")])
        with open(os.path.join(jobs.encode(), name + raw_ext), "wb") as f:
            f.write(raw)
        if rng.random() < 0.9:
            with open(os.path.join(jobs.encode(), name + xyz_ext), "wb") as f:
                f.write(xyz)
        if rng.random() < 0.1:
            with open(os.path.join(jobs.encode(), name + b".txt"), "wb") as f:
                f.write(b"an earlier conversion\r\n")
    if rng.random() < 0.1:
        with open(os.path.join(jobs, "lone.xyz"), "wb") as f:
            f.write(b"KRT-500 v3.0\r\nP1,1,2,3\r\n")
    args += ["--batch", "jobs", "--jobs", str(rng.randint(1, 4))]
    if rng.random() < 0.3:
        args += ["--out", "drawings"]
        if rng.random() < 0.7:
            os.makedirs(os.path.join(folder, "drawings"))
    return args


def snapshot(folder):
    """Every file under `folder`: its path from there and its bytes."""
    files = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, folder)] = f.read()
    return files


LONG_OPTIONS = {"order": True, "format": True, "crs": True, "report": False, "utf8": False, "codepage": True,
                "batch": True, "out": True, "jobs": True, "version": False, "help": False}


def canonical(argv):
    """What getopt_long makes of `argv`: (options spelled out in full, then "--" and the
    operands), or (None, the problem) where it refuses it."""
    options, operands = [], []
    i = 0
    while i < len(argv):
        arg = argv[i]
        i += 1
        if arg == "--":
            operands += argv[i:]
            break
        if arg == "-" or not arg.startswith("-"):
            operands.append(arg)
            continue
        if not arg.startswith("--"):
            if arg[1] != "h":
                return None, "unknown option -" + arg[1]
            return options + ["--help"], None  # the help is printed where it comes
        name, has_value, value = arg[2:].partition("=")
        matches = [o for o in LONG_OPTIONS if o == name] or [o for o in LONG_OPTIONS if name and o.startswith(name)]
        if len(matches) != 1:
            return None, ("unknown option --" + name) if not matches else "ambiguous"
        option = matches[0]
        if LONG_OPTIONS[option]:
            if not has_value:
                if i == len(argv):
                    return None, "--%s needs a value" % option
                value = argv[i]
                i += 1
            options += ["--" + option, value]
        elif has_value:
            return None, "--%s takes no value" % option
        else:
            options.append("--" + option)
            if option in ("help", "version"):
                return options, None  # printed where it comes; nothing after it counts
    return options + operands, None


def make_usage(rng, folder):
    """Writes a small job into `folder` and returns an argument vector as a user might type it."""
    with open(os.path.join(folder, "a.raw"), "wb") as f:
        f.write(b"KRT-500 v3.0\r\nSS P,1.6,K\r\nSS Q,1.6,\r\n")
    with open(os.path.join(folder, "a.xyz"), "wb") as f:
        f.write(b"KRT-500 v3.0\r\nP,3456789.123,456789.012,12.5\r\n")
    os.makedirs(os.path.join(folder, "jobs"))
    for name in ("a.raw", "a.xyz"):
        shutil.copy(os.path.join(folder, name), os.path.join(folder, "jobs", name))
    words = {
        "order": ["0", "1", "2", "3", "4", "x", "", "01"],
        "format": ["txt", "dxf", "geojson", "kml", "DXF", "shp", ""],
        "crs": ["EPSG:4548", "EPSG:4527", "epsg:4548", "EPSG:9999", "4548", ""],
        "codepage": ["936", "1252", "65001", "x", "-936", ""],
        "batch": ["jobs", "missing", ""],
        "out": ["drawings", "jobs", ""],
        "jobs": ["1", "2", "0", "99999", "x"],
    }
    options = []
    for _ in range(rng.choice([0, 1, 1, 2, 2, 3, 4])):
        option = rng.choice(list(LONG_OPTIONS) + ["verbose", "o", "r", "f", "c"])
        if option == "help" and rng.random() < 0.8 or option == "version" and rng.random() < 0.5:
            continue
        spelled = option if rng.random() < 0.6 or option not in LONG_OPTIONS else option[: rng.randint(1, len(option))]
        if option in LONG_OPTIONS and LONG_OPTIONS[option] or option in ("o", "f", "c"):
            value = rng.choice(words.get(option, ["1", "dxf", "936"]))
            if rng.random() < 0.6:
                value = words.get(option, ["1"])[0]  # one that is right, mostly
            if rng.random() < 0.4:
                options.append(["--%s=%s" % (spelled, value)])
            elif rng.random() < 0.97:
                options.append(["--" + spelled, value])
            else:
                options.append(["--" + spelled])  # the value missing
        else:
            options.append(["--" + spelled + ("=1" if rng.random() < 0.05 else "")])
    if rng.random() < 0.03:
        options.append([rng.choice(["-h", "-x", "-hx"])])
    files = rng.choice([["a.raw", "a.xyz", "out.txt"]] * 6 + [["a.raw", "a.xyz", "-"], ["a.raw", "a.xyz"], [],
                                                              ["a.raw", "a.xyz", "out.txt", "more.txt"]])
    if any(o[0].startswith("--b") for o in options) and rng.random() < 0.7:
        files = []
    if rng.random() < 0.05:
        return sum(options, []) + ["--"] + files
    units = options + [[f] for f in files]
    if rng.random() < 0.3 and options:
        rng.shuffle(units)  # options after the files, as GNU tools take them
    return sum(units, [])


def is_one_line_usage_error(result):
    code, out, err = result[:3]
    lines = err.split(b"\n")
    return (code == 2 and out == b"" and len(lines) == 3 and lines[0].startswith(b"telvar-convert: ")
            and lines[1] == b"Try 'telvar-convert --help' for more information." and lines[2] == b"")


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


# The first lines of usage errors that the two builds word differently, and how often.
WORDED_OTHERWISE = {}


def same_usage_error(a, b):
    """Both refuse the run as a usage error, the new build in one line, and neither wrote a file."""
    if a[0] != 2 or not is_one_line_usage_error(b) or a[3] != b[3]:
        return False
    words = (a[2].split(b"\n")[0], b[2].split(b"\n")[0])
    if words[0] != words[1]:
        WORDED_OTHERWISE[words] = WORDED_OTHERWISE.get(words, 0) + 1
    return True


def run_in(convert, folder, args):
    """Runs in `folder` and returns exit status, standard output and error, and every file there."""
    p = subprocess.run([convert] + args, cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return p.returncode, p.stdout, p.stderr, snapshot(folder)


def compare_other(kind, old, new, work, job, rng):
    """A batch or usage job: whether the two builds agree, with what each did."""
    folders = [os.path.join(work, "old"), os.path.join(work, "new")]
    for folder in folders:
        shutil.rmtree(folder, ignore_errors=True)
    if kind == "--batch":
        os.makedirs(folders[0])
        args = make_batch(rng, folders[0], formats=rng.random() < 0.3)
        shutil.copytree(folders[0], folders[1], symlinks=True)
        a, b = run_in(old, folders[0], args), run_in(new, folders[1], args)
        return a == b or same_usage_error(a, b), args, a, b
    os.makedirs(folders[0])
    typed = make_usage(rng, folders[0])
    shutil.copytree(folders[0], folders[1], symlinks=True)
    spelled, problem = canonical(typed)
    b = run_in(new, folders[1], typed)
    if problem is not None:
        return is_one_line_usage_error(b) and len(b[3]) == len(snapshot(folders[0])), typed, (problem,), b
    a = run_in(old, folders[0], spelled)
    return a == b or same_usage_error(a, b), typed, a, b


def main():
    kind = sys.argv.pop(1) if len(sys.argv) > 1 and sys.argv[1] in ("--formats", "--batch", "--usage") else None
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
            if kind in ("--batch", "--usage"):
                same, args, a, b = compare_other(kind, old, new, work, job, rng)
                statuses[b[0]] = statuses.get(b[0], 0) + 1
                if not same:
                    differ += 1
                    keep = os.path.join(work, "differ-%d" % job)
                    shutil.copytree(os.path.join(work, "old"), keep)
                    print("job %d differs: %s (kept in %s)" % (job, " ".join(args), keep), flush=True)
                    print("   old: %r" % (a[:3],), flush=True)
                    print("   new: %r" % (b[:3],), flush=True)
                if ran % 500 == 0:
                    print("%d jobs, %d differ" % (ran, differ), flush=True)
                continue
            raw, xyz, args, out = make_job(rng, big=job % 8 in (0, 3) or bool(os.environ.get("JOBS_ALL_LARGE")),
                                           formats=kind == "--formats")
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
            if a != b and not same_usage_error(a, b):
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
    for (was, now), times in sorted(WORDED_OTHERWISE.items()):
        print("usage error worded otherwise (%d times): %r -> %r" % (times, was, now))
    print("%d jobs (%d with a coordinate file over 1 MB), exit statuses %s: %d differ"
          % (ran, big_jobs, dict(sorted(statuses.items())), differ))
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
