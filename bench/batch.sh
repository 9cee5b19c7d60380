#!/usr/bin/env bash
# A day's jobs converted three ways, on the same machine in the same minutes:
#   loop   a shell loop that runs the single-job command once per job;
#   xargs  `xargs -P <cores>` running the single-job command over the same jobs;
#   batch  one `telvar-convert --batch` over the folder.
# JOBS jobs (default 1000) of a day's size (200 to 900 measured points, 1,000 to 4,000
# coordinate lines: bench/gen_jobs.py), each written into an empty output folder on the
# disk of the build, as users write them (every file flushed to disk). ROUNDS rounds
# (default 5), each running the three in another order, so that a machine that speeds up
# or slows down meanwhile affects all alike. Figures: the median time per job of each way,
# with the fastest and slowest round to show the noise, and the ratios of the medians.
# Goal: batch at least 5 times faster than the loop and 2 times faster than xargs -P.
# The load average is printed before and after: other work on the machine shows there.
# Not part of the tests.
#   bench/batch.sh        JOBS=1000 ROUNDS=7 bench/batch.sh
#   TELVAR_CONVERT=path/to/telvar-convert bench/batch.sh
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${JOBS:-1000}"
rounds="${ROUNDS:-5}"
cores="$(nproc)"

. bench/converter.sh
bench_converter telvar-convert

work="$PWD/build/bench/batch"
in="$work/jobs-$jobs"
if [ ! -f "$in/done" ]; then
  rm -rf "$in"
  python3 bench/gen_jobs.py "$in" "$jobs"
  touch "$in/done"
fi
# The argument triples for xargs: measurement, coordinate and output file of each job.
list="$work/jobs-$jobs.args"
: >"$list"
for raw in "$in"/*.raw; do
  name="${raw##*/}"
  name="${name%.raw}"
  printf '%s\n%s\n%s\n' "$raw" "$in/$name.xyz" "$work/out/$name.txt" >>"$list"
done

now() { echo "${EPOCHREALTIME/[.,]/}"; }  # microseconds

# Runs one way into an empty $work/out; prints its time in microseconds.
run() {
  rm -rf "$work/out"
  mkdir "$work/out"
  sync
  local start end
  start=$(now)
  case "$1" in
    loop)
      for raw in "$in"/*.raw; do
        name="${raw##*/}"
        name="${name%.raw}"
        "$convert" "$raw" "$in/$name.xyz" "$work/out/$name.txt" >/dev/null
      done
      ;;
    xargs) xargs -d '\n' -n 3 -P "$cores" "$convert" <"$list" >/dev/null ;;
    batch) "$convert" --batch "$in" --out "$work/out" >/dev/null ;;
  esac
  end=$(now)
  [ "$(find "$work/out" -name '*.txt' | wc -l)" = "$jobs" ] || { echo "$1 did not write every job" >&2; exit 1; }
  echo $((end - start))
}

# The three ways write the same bytes.
run batch >/dev/null
mv "$work/out" "$work/expected"
run xargs >/dev/null
diff -r "$work/expected" "$work/out" >/dev/null || { echo "xargs and batch wrote different files" >&2; exit 1; }
rm -rf "$work/expected"

echo "$jobs jobs, $cores cores, $rounds rounds; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
declare -A times=([loop]="" [xargs]="" [batch]="")
ways=(loop xargs batch)
for ((r = 0; r < rounds; ++r)); do
  for ((k = 0; k < 3; ++k)); do
    way="${ways[$(((r + k) % 3))]}"
    times[$way]+="$(run "$way") "
  done
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
rm -rf "$work/out"

median() { tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
per_job() { awk -v us="$1" -v n="$jobs" 'BEGIN { printf "%.2f", us / n / 1000 }'; }
declare -A medians
printf '%-6s %10s %10s %10s   (ms a job)\n' way median fastest slowest
for way in "${ways[@]}"; do
  sorted=$(echo "${times[$way]}" | tr ' ' '\n' | grep . | sort -n)
  medians[$way]=$(echo "${times[$way]}" | median)
  printf '%-6s %10s %10s %10s\n' "$way" "$(per_job "${medians[$way]}")" "$(per_job "$(echo "$sorted" | head -1)")" \
    "$(per_job "$(echo "$sorted" | tail -1)")"
done
awk -v l="${medians[loop]}" -v x="${medians[xargs]}" -v b="${medians[batch]}" 'BEGIN {
  printf "batch is %.1f times faster than the loop (goal: 5) and %.1f times faster than xargs -P (goal: 2)\n", l / b, x / b }'
