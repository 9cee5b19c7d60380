#!/usr/bin/env bash
# Loading speed and peak memory of telvar-convert, against `wc -l` on the same files:
#   a) a 100 MB measurement file (1000 records among about 2.9 million other lines, CR LF)
#      with an empty coordinate file: at most 1.5 times `wc -l` on the measurement file;
#   b) 1000 records and a coordinate file of 1,000,000 lines (names present, absent and
#      repeated, most lines found by a search ahead): at most 4 times `wc -l` on it;
#   c) 1000 records whose names repeat and a coordinate file of 1,000,000 lines, about half
#      of them naming no point: at most 4 times `wc -l` on it;
#   each with a peak resident memory under 16 MB. bench/hostile.sh measures hostile input.
# Then CPU time (user + system) against `wc -l`, for a) to c) and for the shape table: a
# coordinate file of 1,000,000 lines for each shape of line (bench/shapes.py), each within
# 1.5 times the CPU ratio of the fastest shape (16 to 17 digits: 4 times).
# Times are whole processes, taken by hyperfine in ROUNDS rounds that alternate which
# command goes first, so that a machine that speeds up or slows down meanwhile affects both
# alike; RUNS runs of each command in all. A ratio is the converter's median over the
# median of `wc -l` (the mean is shown too: a virtual machine has rare runs twice as slow,
# which move a mean a lot). Memory is GNU time's maximum resident set size. Not part of the
# tests. Run it on an otherwise idle machine.
#   bench/run.sh            RUNS=100 ROUNDS=10 bench/run.sh
#   TELVAR_CONVERT=path/to/telvar-convert bench/run.sh
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${RUNS:-40}"
rounds="${ROUNDS:-5}"
per_round=$(((runs + rounds - 1) / rounds))

missing=()
command -v hyperfine >/dev/null || missing+=(hyperfine)
[ -x /usr/bin/time ] || missing+=(time)
command -v python3 >/dev/null || missing+=(python3)
command -v cmake >/dev/null || missing+=(cmake)
command -v ninja >/dev/null || missing+=(ninja-build)
if ((${#missing[@]})); then
  if [ "$(id -u)" != 0 ]; then
    echo "bench/run.sh needs: ${missing[*]} (apt-get install ${missing[*]})" >&2
    exit 2
  fi
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# TELVAR_CONVERT times another build instead (an older one, for figures before and after).
# Without it, the coordinate reader alone (bench/read_points.cpp: no matching, no output)
# is timed beside b) and c) too, to show what part of a load the reading is.
read_points=""
. bench/converter.sh
bench_converter telvar-convert read_points
[ -z "$bench_built" ] || read_points="$PWD/build/bench/bench/read_points"

work="$(mktemp -d "${TMPDIR:-/tmp}/telvar-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
echo "generating the files in $work ..."
python3 bench/gen.py "$work"
python3 bench/shapes.py "$work"
cputime="$PWD/bench/cputime.py"
cd "$work"
ls -l big.raw table.xyz repeat.xyz | awk '{printf "  %-10s %6.1f MB\n", $NF, $5 / 1e6}'
printf '  %-10s %8d lines\n' big.raw "$(wc -l <big.raw)" table.xyz "$(wc -l <table.xyz)" repeat.xyz "$(wc -l <repeat.xyz)"

# One round: both commands of a goal, in the given order; the results go to NAME-ROUND.json.
time_round() {
  local name="$1" round="$2"
  shift 2
  local args=()
  while (($#)); do
    args+=(-n "$1" "$2")
    shift 2
  done
  hyperfine -N --warmup 2 --runs "$per_round" --export-json "$name-$round.json" "${args[@]}" >/dev/null
}
echo "timing: $rounds rounds of $per_round runs of each command ..."
for ((round = 1; round <= rounds; round++)); do
  wc_a=('wc -l big.raw' 'wc -l big.raw')
  tv_a=('telvar-convert big.raw' "$convert big.raw big.xyz out-a.txt")
  wc_b=('wc -l table.xyz' 'wc -l table.xyz')
  tv_b=('telvar-convert table.xyz' "$convert table.raw table.xyz out-b.txt")
  wc_c=('wc -l repeat.xyz' 'wc -l repeat.xyz')
  tv_c=('telvar-convert repeat.xyz' "$convert repeat.raw repeat.xyz out-c.txt")
  if [ -n "$read_points" ]; then
    tv_b+=('read_points table.xyz' "$read_points table.xyz")
    tv_c+=('read_points repeat.xyz' "$read_points repeat.xyz")
  fi
  if ((round % 2)); then
    time_round a "$round" "${wc_a[@]}" "${tv_a[@]}"
    time_round b "$round" "${wc_b[@]}" "${tv_b[@]}"
    time_round c "$round" "${wc_c[@]}" "${tv_c[@]}"
  else
    time_round a "$round" "${tv_a[@]}" "${wc_a[@]}"
    time_round b "$round" "${tv_b[@]}" "${wc_b[@]}"
    time_round c "$round" "${tv_c[@]}" "${wc_c[@]}"
  fi
done

peak_kb() {
  /usr/bin/time -f '%M' -o rss.txt "$@" >/dev/null
  cat rss.txt
}
rss_a="$(peak_kb "$convert" big.raw big.xyz out-a.txt)"
rss_b="$(peak_kb "$convert" table.raw table.xyz out-b.txt)"
rss_c="$(peak_kb "$convert" repeat.raw repeat.xyz out-c.txt)"
rss_wc="$(peak_kb wc -l big.raw)"

python3 - "$rss_a" "$rss_b" "$rss_c" "$rss_wc" "$rounds" <<'PY'
import json, statistics, sys

rss_a, rss_b, rss_c, rss_wc, rounds = (int(v) for v in sys.argv[1:6])

def times(goal):
    """All run times of the goal's two commands over the rounds, and each round's ratio."""
    wc, conv, reader, ratios = [], [], [], []
    for r in range(1, rounds + 1):
        with open("%s-%d.json" % (goal, r)) as f:
            results = {x["command"]: x["times"] for x in json.load(f)["results"]}
        w = next(t for name, t in results.items() if name.startswith("wc"))
        c = next(t for name, t in results.items() if name.startswith("telvar"))
        reader += next((t for name, t in results.items() if name.startswith("read_points")), [])
        wc += w
        conv += c
        ratios.append(statistics.median(c) / statistics.median(w))
    return wc, conv, reader, ratios

print()
print("%-44s %9s %9s %9s %7s" % ("", "median ms", "mean", "min", "ratio"))
verdicts = []
for goal, label, limit, rss in (("a", "a) 100 MB measurement file", 1.5, rss_a),
                                ("b", "b) 1,000,000-line coordinate file", 4.0, rss_b),
                                ("c", "c) 1,000,000 lines, half naming no point", 4.0, rss_c)):
    wc, conv, reader, ratios = times(goal)
    ratio = statistics.median(conv) / statistics.median(wc)
    rows = [("   wc -l", wc, ""), ("   telvar-convert", conv, "%6.2fx" % ratio)]
    if reader:
        rows.append(("   reader alone (no matching, no output)", reader,
                     "%6.2fx" % (statistics.median(reader) / statistics.median(wc))))
    for name, t, shown in rows:
        print("%-44s %9.1f %9.1f %9.1f %7s" % (name, statistics.median(t) * 1e3, statistics.mean(t) * 1e3,
                                               min(t) * 1e3, shown))
    print("   %s: %.2fx wc -l by medians (by means %.2fx; rounds %s; goal at most %.1fx),"
          % (label, ratio, statistics.mean(conv) / statistics.mean(wc),
             " ".join("%.1f" % r for r in ratios), limit))
    print("      peak memory %.1f MB (goal under 16 MB)" % (rss / 1024.0))
    verdicts.append(("%s speed" % goal, ratio <= limit))
    verdicts.append(("%s memory" % goal, rss < 16 * 1024))
print("   (wc -l itself: peak memory %.1f MB)" % (rss_wc / 1024.0))
print()
print("goals: " + ", ".join("%s %s" % (what, "met" if ok else "MISSED") for what, ok in verdicts))
PY

# CPU time: a) to c) and the shape table, medians of RUNS runs in turns with `wc -l`.
python3 "$cputime" "$convert" "$work" "$runs"
