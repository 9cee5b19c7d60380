#!/usr/bin/env bash
# Loading speed and peak memory of telvar-convert, against `wc -l` on the same files:
#   a) a 100 MB measurement file (1000 records among about 2.9 million other lines, CR LF)
#      with an empty coordinate file: at most 3 times `wc -l` on the measurement file;
#   b) 1000 records and a coordinate file of 1,000,000 lines (names present, absent and
#      repeated, most lines found by a search ahead): at most 8 times `wc -l` on it;
#   both with a peak resident memory under 16 MB.
# Times are whole processes (hyperfine, mean of RUNS runs); memory is GNU time's maximum
# resident set size. Not part of the tests. Run it on an otherwise idle machine: the ratios
# compare a few milliseconds of `wc -l` with the converter, so other load skews them.
#   bench/run.sh            RUNS=50 bench/run.sh
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${RUNS:-30}"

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

cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTELVAR_BUILD_TESTS=OFF >/dev/null
cmake --build build/bench --target telvar-convert >/dev/null
convert="$PWD/build/bench/cli/telvar-convert"

work="$(mktemp -d "${TMPDIR:-/tmp}/telvar-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
echo "generating the files in $work ..."
python3 bench/gen.py "$work"
cd "$work"
ls -l big.raw table.xyz | awk '{printf "  %-10s %6.1f MB\n", $NF, $5 / 1e6}'
printf '  %-10s %8d lines\n' big.raw "$(wc -l <big.raw)" table.xyz "$(wc -l <table.xyz)"

hyperfine -N --warmup 3 --runs "$runs" --export-json a.json \
  -n 'wc -l big.raw' 'wc -l big.raw' \
  -n 'telvar-convert big.raw' "$convert big.raw big.xyz out-a.txt"
hyperfine -N --warmup 3 --runs "$runs" --export-json b.json \
  -n 'wc -l table.xyz' 'wc -l table.xyz' \
  -n 'telvar-convert table.xyz' "$convert table.raw table.xyz out-b.txt"

peak_kb() {
  /usr/bin/time -f '%M' -o rss.txt "$@" >/dev/null
  cat rss.txt
}
rss_a="$(peak_kb "$convert" big.raw big.xyz out-a.txt)"
rss_b="$(peak_kb "$convert" table.raw table.xyz out-b.txt)"
rss_wc="$(peak_kb wc -l big.raw)"

python3 - "$rss_a" "$rss_b" "$rss_wc" <<'PY'
import json, sys

rss_a, rss_b, rss_wc = (int(v) for v in sys.argv[1:4])

def times(name):
    with open(name) as f:
        base, conv = json.load(f)["results"]
    return base, conv

print()
print("%-44s %9s %9s %9s %7s" % ("", "mean ms", "median", "min", "ratio"))
verdicts = []
for name, label, limit, rss in (("a.json", "a) 100 MB measurement file", 3.0, rss_a),
                                 ("b.json", "b) 1,000,000-line coordinate file", 8.0, rss_b)):
    base, conv = times(name)
    ratio = conv["mean"] / base["mean"]
    print("%-44s %9.1f %9.1f %9.1f" % ("   wc -l", base["mean"] * 1e3, base["median"] * 1e3, base["min"] * 1e3))
    print("%-44s %9.1f %9.1f %9.1f %6.2fx" % ("   telvar-convert", conv["mean"] * 1e3, conv["median"] * 1e3,
                                              conv["min"] * 1e3, ratio))
    print("   %s: %.2fx wc -l (median %.2fx; goal at most %.0fx), peak memory %.1f MB (goal under 16 MB)"
          % (label, ratio, conv["median"] / base["median"], limit, rss / 1024.0))
    verdicts.append(("%s speed" % label[:2], ratio <= limit))
    verdicts.append(("%s memory" % label[:2], rss < 16 * 1024))
print("   (wc -l itself: peak memory %.1f MB)" % (rss_wc / 1024.0))
print()
print("goals: " + ", ".join("%s %s" % (what, "met" if ok else "MISSED") for what, ok in verdicts))
PY
