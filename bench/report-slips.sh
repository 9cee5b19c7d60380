#!/usr/bin/env bash
# CPU time and peak memory of --report's typing-slip search: 1,000 points without
# coordinates (numbers 1000 to 1999, as a field book names them) against a coordinate file
# of LINES unused lines (default 1,000,000) of numbers too, one line in a thousand a slip
# of one of them. Against it, the same coordinate file with one point without coordinates
# whose name is too long to be searched, so that the report lists the same lines without
# the search: the ratio of the two is the search's cost. Runs alternate, ROUNDS of each (default 5); the report goes to /dev/null.
# Goals: time linear in the file, at most 16 MB for the job. Not part of the tests.
#   bench/report-slips.sh        LINES=3000000 bench/report-slips.sh
set -euo pipefail
cd "$(dirname "$0")/.."
lines="${LINES:-1000000}"
rounds="${ROUNDS:-5}"
. bench/converter.sh
bench_converter telvar-convert
work="$PWD/build/bench/slips-$lines"
if [ ! -f "$work/done" ]; then
  rm -rf "$work"
  mkdir -p "$work"
  python3 - "$work" "$lines" <<'PY'
import sys
work, lines = sys.argv[1], int(sys.argv[2])
with open(work + "/job.raw", "wb") as f:
    f.write(b"KRT-500 v3.0\r\n" + b"".join(b"SS %d,1.6,CODE\r\n" % (1000 + i) for i in range(1000)))
with open(work + "/unsearched.raw", "wb") as f:
    f.write(b"KRT-500 v3.0\r\nSS " + b"P" * 65 + b",1.6,CODE\r\n")
# Numbers of seven digits, no slip of a four-digit one, but for every thousandth line: a
# point's number with a digit added.
with open(work + "/job.xyz", "wb") as f:
    f.write(b"KRT-500 v3.0\r\n")
    for i in range(lines):
        name = b"%d7" % (1000 + (i // 1000) % 1000) if i % 1000 == 0 else b"%d" % (3000000 + i)
        f.write(name + b",3512045.318,502316.774,48.215\r\n")
PY
  touch "$work/done"
fi
measure() {  # CPU seconds and peak KB of one run
  /usr/bin/time -f '%U %S %M' "$convert" --report "$work/$1" "$work/job.xyz" "$work/out.txt" 2>&1 >/dev/null |
    tail -n1 | awk '{ printf "%.3f %d\n", $1 + $2, $3 }'
}
near=() far=() peak=0
for _ in $(seq 1 "$rounds"); do
  read -r t m < <(measure job.raw); near+=("$t"); [ "$m" -gt "$peak" ] && peak=$m
  read -r t m < <(measure unsearched.raw); far+=("$t")
done
median() { printf '%s\n' "$@" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
slips=$("$convert" --report "$work/job.raw" "$work/job.xyz" "$work/out.txt" | grep -c '^likely slip: ' || true)
n=$(median "${near[@]}") f=$(median "${far[@]}")
printf '| unused lines | slips found | CPU, with the search | CPU, without | ratio | peak memory |\n'
printf '|---|---|---|---|---|---|\n'
printf '| %s | %s | %s s | %s s | %s | %s MB |\n' "$lines" "$slips" "$n" "$f" \
  "$(awk "BEGIN { printf \"%.2f\", $n / $f }")" "$(awk "BEGIN { printf \"%.1f\", $peak / 1024 }")"
