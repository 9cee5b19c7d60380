#!/usr/bin/env python3
"""Writes the shape table's coordinate files into a folder: 1,000,000 point lines each, one
shape of line per file, CR LF unless named otherwise, and shapes.raw, a measurement file of
1000 records whose names the files' first lines give (the rest name no point).

  decimals3   P1,3512345.678,512345.678,45.123          three decimals everywhere
  digits15    P1,3512345.12345678,512345.1234567,...    up to 15 digits a number
  intz        P1,3512345.678,512345.678,45              an integer Z
  integers    P1,3512345,512345,45                      integers only
  spaces      P1, 3512345.678, 512345.678, 45.123       a space after each comma
  code        P1,3512345.678,512345.678,45.123,TREE     a fourth field
  digits17    P1,3512345.1234567890,...                 16 to 17 digits a number
  signs       P1,+3512345.678,-512345.678,-45.123       signs
  lf          as decimals3, with LF line ends

The files are made from a fixed seed, so every run measures the same bytes.
"""
import os
import random
import sys

LINES = 1000000
RECORDS = 1000
CODES = [b"TREE", b"WALL", b"KERB", b"FENCE", b"POLE"]


def numbers(rng, shape):
    x, y, z = rng.uniform(3e6, 4e6), rng.uniform(4e5, 6e5), rng.uniform(0, 200)
    if shape in ("decimals3", "lf", "code", "spaces"):
        return [b"%.3f" % x, b"%.3f" % y, b"%.3f" % z]
    if shape == "digits15":
        return [b"%.8f" % x, b"%.7f" % y, b"%.7f" % z]  # 15, 13 and 9 to 10 digits
    if shape == "intz":
        return [b"%.3f" % x, b"%.3f" % y, b"%d" % int(z)]
    if shape == "integers":
        return [b"%d" % int(x), b"%d" % int(y), b"%d" % int(z)]
    if shape == "digits17":
        return [b"%.10f" % x, b"%.11f" % y, b"%.14f" % z]  # 17, 17 and 15 to 17 digits
    if shape == "signs":
        return [b"+%.3f" % x, b"-%.3f" % y, b"-%.3f" % z]
    raise ValueError(shape)


def write(folder, shape):
    rng = random.Random(7)
    eol = b"\n" if shape == "lf" else b"\r\n"
    sep = b", " if shape == "spaces" else b","
    out = [b"KRT-520 v3.0" + eol]
    for i in range(LINES):
        fields = [b"P%d" % (i + 1)] + numbers(rng, shape)
        if shape == "code":
            fields.append(CODES[i % len(CODES)])
        out.append(sep.join(fields) + eol)
    with open(os.path.join(folder, shape + ".xyz"), "wb") as f:
        f.write(b"".join(out))


def main():
    folder = sys.argv[1]
    shapes = sys.argv[2:] or ["decimals3", "digits15", "intz", "integers", "spaces", "code", "digits17", "signs", "lf"]
    with open(os.path.join(folder, "shapes.raw"), "wb") as f:
        f.write(b"KRT-520 v3.0\r\n" + b"".join(b"SS P%d,1.500,C%d\r\n" % (i + 1, i % 7) for i in range(RECORDS)))
    for shape in shapes:
        write(folder, shape)


if __name__ == "__main__":
    main()
