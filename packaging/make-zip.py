#!/usr/bin/env python3
"""Writes the download zip so that the same sources give the same bytes.

make-zip.py --output ZIP --source-dir DIR NAME=FILE...

Each NAME=FILE puts FILE into the zip as NAME ("Telvar-1.0.0.1-win32/Telvar.exe"). The
entries, with an entry for each folder, are stored in name order, with fixed attributes and
one time: SOURCE_DATE_EPOCH when set, else the time of the commit checked out in DIR (in
UTC, as zip stores times without a zone), else 1980-01-01 00:00. Nothing of the machine,
the user, the clock or the build folder goes into the zip. A SHA256SUMS file beside the
zip gives its checksum in the form `sha256sum -c` reads.
"""

import argparse
import hashlib
import os
import subprocess
import sys
import time
import zipfile

FIRST_ZIP_TIME = (1980, 1, 1, 0, 0, 0)


def source_time(source_dir):
    epoch = os.environ.get("SOURCE_DATE_EPOCH", "").strip()
    if not epoch:
        try:
            # safe.directory: a checkout owned by another user (root's, read by a user)
            # still gives its commit time.
            epoch = subprocess.run(
                ["git", "-c", "safe.directory=*", "-C", source_dir, "log", "-1", "--format=%ct"],
                check=True, capture_output=True, text=True).stdout.strip()
        except (OSError, subprocess.CalledProcessError):
            epoch = ""
    if not epoch:
        return FIRST_ZIP_TIME
    date_time = time.gmtime(int(epoch))[:6]
    return max(date_time, FIRST_ZIP_TIME)


def entry(name, date_time, mode):
    info = zipfile.ZipInfo(name, date_time)
    info.create_system = 3  # Unix: the mode below is what unzip gives the file
    info.external_attr = mode << 16
    if name.endswith("/"):
        info.external_attr |= 0x10  # MS-DOS folder bit, for Windows' own unpacker
        info.compress_type = zipfile.ZIP_STORED
    else:
        info.compress_type = zipfile.ZIP_DEFLATED
    return info


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output", required=True)
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("files", nargs="+", metavar="NAME=FILE")
    args = parser.parse_args()

    files = {}
    for pair in args.files:
        name, sep, path = pair.partition("=")
        if not sep or not name or name.startswith("/") or ".." in name.split("/"):
            sys.exit(f"make-zip.py: not NAME=FILE: {pair}")
        files[name] = path
    folders = set()
    for name in files:
        parts = name.split("/")[:-1]
        for i in range(1, len(parts) + 1):
            folders.add("/".join(parts[:i]) + "/")

    date_time = source_time(args.source_dir)
    partial = args.output + ".part"
    with zipfile.ZipFile(partial, "w") as zf:
        for name in sorted(folders | set(files)):
            if name in folders:
                zf.writestr(entry(name, date_time, 0o40755), b"")
                continue
            with open(files[name], "rb") as f:
                data = f.read()
            mode = 0o100755 if name.lower().endswith(".exe") else 0o100644
            zf.writestr(entry(name, date_time, mode), data, compresslevel=9)
    os.replace(partial, args.output)

    with open(args.output, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    sums = os.path.join(os.path.dirname(os.path.abspath(args.output)), "SHA256SUMS")
    with open(sums + ".part", "w", newline="\n") as f:
        f.write(f"{digest}  {os.path.basename(args.output)}\n")
    os.replace(sums + ".part", sums)
    print(f"{args.output}\n{digest}  {os.path.basename(args.output)}")


if __name__ == "__main__":
    main()
