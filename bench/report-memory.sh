#!/usr/bin/env bash
# Peak memory of --report with a coordinate file of LINES lines (default 1,000,000) that
# match no point, as a single job and as a batch of COPIES such jobs (default 16) run
# JOBS at once (default: the number of processors), by GNU time's maximum resident set
# size. The output and the report go to /dev/null. Goal: at most 16 MB for one job,
# whatever the number of unused lines.
# Not part of the tests.
#   bench/report-memory.sh        LINES=3000000 bench/report-memory.sh
set -euo pipefail
cd "$(dirname "$0")/.."
lines="${LINES:-1000000}"
copies="${COPIES:-16}"
if [ -n "${TELVAR_CONVERT:-}" ]; then
  convert="$(realpath "$TELVAR_CONVERT")"
else
  cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTELVAR_BUILD_TESTS=OFF \
    -DTELVAR_BUILD_BENCH=ON >/dev/null
  cmake --build build/bench --target telvar-convert >/dev/null
  convert="$PWD/build/bench/cli/telvar-convert"
fi
work="$PWD/build/bench/report-$lines"
if [ ! -f "$work/done" ]; then
  rm -rf "$work"
  mkdir -p "$work/jobs"
  python3 - "$work/jobs/job0" "$lines" <<'PY'
import sys
stem, lines = sys.argv[1], int(sys.argv[2])
with open(stem + ".raw", "wb") as f:
    f.write(b"KRT-500 v3.0\r\n" + b"".join(b"SS P%d,1.6,CODE\r\n" % i for i in range(500)))
with open(stem + ".xyz", "wb") as f:
    f.write(b"KRT-500 v3.0\r\n")
    for i in range(lines):
        f.write(b"U%07d,3512045.318,502316.774,48.215\r\n" % i)
PY
  for i in $(seq 1 $((copies - 1))); do
    ln "$work/jobs/job0.raw" "$work/jobs/job$i.raw"
    ln "$work/jobs/job0.xyz" "$work/jobs/job$i.xyz"
  done
  touch "$work/done"
fi
size=$(stat -c %s "$work/jobs/job0.xyz")
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n1; }
single=$(peak "$convert" --report "$work/jobs/job0.raw" "$work/jobs/job0.xyz" "$work/single.txt")
rm -rf "$work/out"; mkdir "$work/out"
batch=$(peak "$convert" --report --batch "$work/jobs" --out "$work/out")
printf '| unused coordinate lines | coordinate file | one job, peak | %s jobs (--batch), peak |\n' "$copies"
printf '|---|---|---|---|\n'
printf '| %s | %s MB | %s MB | %s MB |\n' "$lines" "$((size / 1000000))" \
  "$(awk "BEGIN { printf \"%.1f\", $single / 1024 }")" "$(awk "BEGIN { printf \"%.1f\", $batch / 1024 }")"
