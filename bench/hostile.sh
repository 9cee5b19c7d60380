#!/usr/bin/env bash
# Time and peak memory of telvar-convert on input that is hostile or given by mistake:
#   zero-measure     /dev/zero as the measurement file
#   zero-coord       /dev/zero as the coordinate file
#   long-measure     a 300 MB line that cannot be a record, then a station line
#   long-blank       a 300 MB white-space line in the coordinate file, then a point line
#   long-nocomma     a 300 MB line without a comma in the coordinate file (refused)
#   long-digits      a coordinate line whose X has 300 million digits (accepted)
#   blank-5m         5,000,000 blank coordinate lines (CR LF)
#   space-5m         5,000,000 coordinate lines of white space only
#   points-5m        5,000,000 point lines, for comparison with the two above
# Each run is cut after TIMEOUT seconds (default 10): a run that never ends shows as
# "timeout". Prints wall time, CPU time (user + system), peak resident memory (GNU time)
# and the converter's message.
#   bench/hostile.sh [PATH/TO/telvar-convert]      (default: a release build in build/bench)
set -euo pipefail
cd "$(dirname "$0")/.."
limit="${TIMEOUT:-10}"
convert="${1:-}"
if [ -z "$convert" ]; then
  cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTELVAR_BUILD_TESTS=OFF >/dev/null
  cmake --build build/bench --target telvar-convert >/dev/null
  convert="$PWD/build/bench/cli/telvar-convert"
fi
convert="$(realpath "$convert")"

work="${HOSTILE_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/telvar-hostile.XXXXXX")}"
mkdir -p "$work"
[ -n "${HOSTILE_DIR:-}" ] || trap 'rm -rf "$work"' EXIT
cd "$work"
if [ ! -f long-digits.xyz ]; then
  echo "generating the files in $work ..."
  python3 - <<'PY'
header = b"KRT-520 v3.0\r\n"
big = 300 * 1000 * 1000
with open("job.raw", "wb") as f:
    f.write(header + b"STN A1,1.500,CODE\r\nSS B2,1.600,TREE\r\n")
with open("job.xyz", "wb") as f:
    f.write(header + b"A1,3500000.125,500000.250,100.500\r\n")
with open("long-measure.raw", "wb") as f:
    f.write(header)
    for _ in range(300):
        f.write(b"x" * (big // 300))
    f.write(b"\r\nSTN A1,1.500,CODE\r\n")
with open("long-blank.xyz", "wb") as f:
    f.write(header)
    for _ in range(300):
        f.write(b" \t " * (big // 900))
    f.write(b"\r\nA1,3500000.125,500000.250,100.500\r\n")
with open("long-nocomma.xyz", "wb") as f:
    f.write(header)
    for _ in range(300):
        f.write(b"A" * (big // 300))
    f.write(b"\r\n")
n = 5 * 1000 * 1000
for name, line in (("blank-5m", b"\r\n"), ("space-5m", b"    \t \r\n"),
                   ("points-5m", b"Q123456,3512345.678,512345.678,123.456\r\n")):
    with open(name + ".xyz", "wb") as f:
        f.write(header)
        for _ in range(n // 100000):
            f.write(line * 100000)
with open("long-digits.xyz", "wb") as f:
    f.write(header + b"A1,3500000.")
    for _ in range(300):
        f.write(b"1250000000" * (big // 3000))
    f.write(b",500000.250,100.500\r\n")
PY
fi

run() {
  local name="$1"
  shift
  local status=0
  /usr/bin/time -f '%e %U %S %M' -o time.txt timeout "$limit" "$convert" "$@" out.txt >out.log 2>&1 || status=$?
  local what
  what="$(head -c 120 out.log | tr '\n' ' ')"
  [ "$status" -eq 124 ] && what="timeout after ${limit} s"
  read -r secs user sys kb < <(tail -n 1 time.txt)
  printf '%-14s %8.2f s %8.2f s %9s MB   %s\n' "$name" "$secs" "$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')" \
    "$(awk -v k="$kb" 'BEGIN { printf "%.1f", k / 1024 }')" "$what"
}
printf '%-14s %10s %10s %12s   %s\n' case "wall" "cpu" "peak RSS" "message"
run zero-measure /dev/zero job.xyz
run zero-coord job.raw /dev/zero
run long-measure long-measure.raw job.xyz
run long-blank job.raw long-blank.xyz
run long-nocomma job.raw long-nocomma.xyz
run long-digits job.raw long-digits.xyz
run blank-5m job.raw blank-5m.xyz
run space-5m job.raw space-5m.xyz
run points-5m job.raw points-5m.xyz
