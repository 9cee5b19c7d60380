#!/usr/bin/env bash
# Hostile-input checks: the unit tests once more, built with clang under AddressSanitizer
# and UndefinedBehaviorSanitizer, then every fuzz target for a bounded time from the
# committed seed corpus. Any crash, leak, undefined behaviour, hang or broken invariant
# fails the run. TELVAR_FUZZ_SECONDS changes the time per target (default 60).
set -euo pipefail
cd "$(dirname "$0")/.."

fuzz_seconds="${TELVAR_FUZZ_SECONDS:-60}"
targets=(fuzz_measurement fuzz_coordinates fuzz_conversion fuzz_numbers fuzz_writers)
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

echo "--- unit tests under AddressSanitizer and UndefinedBehaviorSanitizer (build/sanitize)"
cmake -S . -B build/sanitize -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTELVAR_SANITIZE=ON -DTELVAR_WERROR=ON >/dev/null
cmake --build build/sanitize
ctest --test-dir build/sanitize --output-on-failure

echo "--- fuzz targets (build/fuzz)"
cmake -S . -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTELVAR_FUZZ=ON -DTELVAR_BUILD_TESTS=OFF >/dev/null
cmake --build build/fuzz --target "${targets[@]}"

# Corpora grow while fuzzing: work on copies so the repository stays as committed.
scratch="$(mktemp -d "${TMPDIR:-/tmp}/telvar-hardening.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
findings="build/fuzz/findings"
mkdir -p "$findings"

# Starts one target in the background; its log goes to $scratch/NAME.log.
start_fuzz() {
  local name="$1" corpus="$scratch/corpus-${1#fuzz_}"
  mkdir -p "$corpus" "$scratch/tmp-$name"
  cp fuzz/corpus/"${name#fuzz_}"/* "$corpus"/
  TELVAR_FUZZ_SCRATCH="$scratch/tmp-$name" "build/fuzz/fuzz/$name" \
    -max_total_time="$fuzz_seconds" -max_len=20000 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$findings/$name-" "$corpus" >"$scratch/$name.log" 2>&1 &
  pids[$name]=$!
}

# Waits for one target and reports; returns non-zero on any finding.
finish_fuzz() {
  local name="$1" status=0
  wait "${pids[$name]}" || status=$?
  local runs
  runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$scratch/$name.log" | grep -o '[0-9]*$' || true)"
  if [ "$status" -ne 0 ]; then
    echo "$name FAILED (exit $status); the input is kept in $findings/. Last lines of its log:"
    tail -n 60 "$scratch/$name.log"
    return 1
  fi
  echo "$name: ${runs:-?} inputs in ${fuzz_seconds} s, no finding"
}

# Two at a time, one per core.
declare -A pids
failed=0
start_fuzz fuzz_measurement
start_fuzz fuzz_coordinates
finish_fuzz fuzz_measurement || failed=1
start_fuzz fuzz_conversion
finish_fuzz fuzz_coordinates || failed=1
start_fuzz fuzz_numbers
finish_fuzz fuzz_conversion || failed=1
start_fuzz fuzz_writers
finish_fuzz fuzz_numbers || failed=1
finish_fuzz fuzz_writers || failed=1
if [ "$failed" -ne 0 ]; then
  echo "fuzzing found a problem"
  exit 1
fi
echo "hardening: sanitizer tests and fuzzing passed"
