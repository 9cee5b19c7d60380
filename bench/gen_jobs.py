#!/usr/bin/env python3
"""Writes a folder of jobs of a day's size for bench/batch.sh.

  gen_jobs.py FOLDER [COUNT]

COUNT jobs (default 1000), each jobNNNN.raw and jobNNNN.xyz, CR LF, as a total station's
download writes them: 200 to 900 measured points (stations, backsights, sightings with
codes, observation lines between them), and 1,000 to 4,000 coordinate lines (the measured
points, in order with a few out of place, plus the control and other points of the survey
that this job did not measure). Made from a fixed seed: every run measures the same bytes.
"""
import os
import random
import sys

HEADER = b"KRT-520 v3.0\r\n"
CODES = [b"TREE", b"FENCE", b"KERB", b"POLE", b"WALL", b"", b"", b"MH"]


def write_job(folder, index, rng):
    records = rng.randint(200, 900)
    coord_lines = rng.randint(max(1000, records), 4000)
    names = []
    raw = [HEADER]
    station = 0
    for r in range(records):
        if r % 40 == 0:
            station += 1
            name = b"K%d" % station
            raw.append(b"STN %s,1.%03d,CTRL\r\n" % (name, rng.randint(400, 700)))
        elif r % 40 == 1:
            name = b"K%d" % (station + 1000)
            raw.append(b"BS %s,1.600,\r\n" % name)
        else:
            name = b"%d" % (1000 + r)
            raw.append(b"SS %s,1.600,%s\r\n" % (name, rng.choice(CODES)))
        raw.append(b"HV %.4f,%.4f\r\n" % (rng.uniform(0, 360), rng.uniform(60, 120)))
        raw.append(b"SD %.4f,%.4f,%.3f\r\n" % (rng.uniform(0, 360), rng.uniform(60, 120), rng.uniform(2, 900)))
        names.append(name)

    # The measured points in order, a few swapped, then points this job did not measure.
    listed = list(dict.fromkeys(names))
    for _ in range(len(listed) // 50):
        i = rng.randrange(len(listed) - 1)
        listed[i], listed[i + 1] = listed[i + 1], listed[i]
    extra = coord_lines - len(listed)
    listed += [b"P%d" % (20000 + i) for i in range(extra)]
    xyz = [HEADER]
    for name in listed:
        xyz.append(b"%s,%.3f,%.3f,%.3f\r\n" % (name, rng.uniform(3.5e6, 3.6e6), rng.uniform(4e5, 6e5),
                                             rng.uniform(20, 120)))
    base = os.path.join(folder, "job%04d" % index)
    with open(base + ".raw", "wb") as f:
        f.write(b"".join(raw))
    with open(base + ".xyz", "wb") as f:
        f.write(b"".join(xyz))


def main():
    folder = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(22)
    for index in range(count):
        write_job(folder, index, rng)


if __name__ == "__main__":
    main()
