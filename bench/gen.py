#!/usr/bin/env python3
"""Writes the benchmark's input files into a folder.

  big.raw     about 100 MB of measurement data, CR LF: 1000 station and sighting lines
              spread among millions of observation lines of other tags
  big.xyz     a coordinate file with nothing to match for big.raw (header only)
  table.raw   a measurement file of 1000 records, some names repeated
  table.xyz   1,000,000 coordinate lines for table.raw: names that are loaded (in order,
              out of order, repeated) and names that are not
  repeat.raw  a measurement file of 1000 records whose names repeat (each name measured
              two to four times, as stations are sighted again)
  repeat.xyz  1,000,000 coordinate lines for repeat.raw, about half of them naming no
              point

The files are made from a fixed seed, so every run measures the same bytes.
"""
import os
import random
import sys

HEADER = b"KRT-520 v3.0\r\n"
RECORDS = 1000


def write_big_raw(path, target_bytes):
    rng = random.Random(1)
    # Observation lines of tags the converter does not use, in the instrument's style.
    fillers = []
    for i in range(4000):
        hz, v, sd = rng.uniform(0, 360), rng.uniform(60, 120), rng.uniform(2, 900)
        kind = i % 4
        if kind == 0:
            fillers.append(b"HV %.4f,%.4f\r\n" % (hz, v))
        elif kind == 1:
            fillers.append(b"SD %.4f,%.4f,%.3f\r\n" % (hz, v, sd))
        elif kind == 2:
            fillers.append(b"XYZ %.3f,%.3f,%.3f\r\n" % (rng.uniform(3e6, 4e6), rng.uniform(4e5, 6e5), rng.uniform(0, 200)))
        else:
            fillers.append(b"NOTE job %d, operator check, prism constant -30mm\r\n" % i)
    average = sum(len(line) for line in fillers) / len(fillers)
    gap_lines = int(target_bytes / (RECORDS + 1) / average)
    with open(path, "wb") as f:
        f.write(HEADER)
        for r in range(RECORDS + 1):
            start = (r * 977) % len(fillers)
            gap = [fillers[(start + i) % len(fillers)] for i in range(gap_lines)]
            f.write(b"".join(gap))
            if r == RECORDS:
                break
            if r % 50 == 0:
                f.write(b"STN K%d,1.532,CTRL\r\n" % (r // 50))
            elif r % 50 == 1:
                f.write(b"BS K%d,1.600,\r\n" % (r // 50 + 100))
            else:
                f.write(b"SS %d,1.600,TREE\r\n" % (1000 + r))


def table_names():
    # 1000 records; every 10th name repeats the one before it, as a backsight repeats a
    # station, so names are not unique.
    names = []
    for r in range(RECORDS):
        names.append(b"P%04d" % (r - 1 if r % 10 == 9 else r))
    return names


def write_table(raw_path, xyz_path, lines):
    rng = random.Random(2)
    names = table_names()
    with open(raw_path, "wb") as f:
        f.write(HEADER)
        for r, name in enumerate(names):
            tag = b"STN" if r % 25 == 0 else b"SS"
            f.write(b"%s %s,1.600,CODE%d\r\n" % (tag, name, r % 7))
    with open(xyz_path, "wb") as f:
        f.write(HEADER)
        out = []
        for i in range(lines):
            k = i % 4
            if i < 100:
                # The job's first points in order: they match at the cursor. After them the
                # lines jump about, so the cursor stays low and most lines need a search ahead.
                name = names[i]
            elif k == 0:
                name = b"Q%06d" % rng.randrange(1000000)      # not in the table
            elif k == 1:
                name = names[rng.randrange(RECORDS)]           # in the table, out of order
            elif k == 2:
                name = names[RECORDS - 1]                      # the same name again and again
            else:
                name = b"X%d" % (i % 97)                       # repeated, not in the table
            out.append(b"%s,%.3f,%.3f,%.3f\r\n" % (name, rng.uniform(3e6, 4e6), rng.uniform(4e5, 6e5), rng.uniform(0, 200)))
            if len(out) == 10000:
                f.write(b"".join(out))
                out = []
        f.write(b"".join(out))


def write_repeat(raw_path, xyz_path, lines):
    rng = random.Random(3)
    names = []
    while len(names) < RECORDS:
        names.extend([b"R%04d" % len(names)] * rng.randint(2, 4))
    names = names[:RECORDS]
    with open(raw_path, "wb") as f:
        f.write(HEADER)
        for r, name in enumerate(names):
            tag = (b"STN", b"BS", b"FS", b"SS")[r % 4]
            f.write(b"%s %s,1.600,C%d\r\n" % (tag, name, r % 5))
    with open(xyz_path, "wb") as f:
        f.write(HEADER)
        out = []
        for i in range(lines):
            if rng.random() < 0.5:
                name = b"N%06d" % rng.randrange(1000000)  # names no point has
            else:
                name = names[(i // 2) % RECORDS] if rng.random() < 0.5 else names[rng.randrange(RECORDS)]
            out.append(b"%s,%.3f,%.3f,%.3f\r\n" % (name, rng.uniform(3e6, 4e6), rng.uniform(4e5, 6e5), rng.uniform(0, 200)))
            if len(out) == 10000:
                f.write(b"".join(out))
                out = []
        f.write(b"".join(out))


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: gen.py FOLDER")
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    write_big_raw(os.path.join(folder, "big.raw"), 100 * 1000 * 1000)
    with open(os.path.join(folder, "big.xyz"), "wb") as f:
        f.write(HEADER)
    write_table(os.path.join(folder, "table.raw"), os.path.join(folder, "table.xyz"), 1000000)
    write_repeat(os.path.join(folder, "repeat.raw"), os.path.join(folder, "repeat.xyz"), 1000000)


if __name__ == "__main__":
    main()
