#!/usr/bin/env bash
# Small jobs against the floor (bench/floor.c: only the I/O that no conversion can avoid):
# CPU time, page faults and peak memory of the example job, a day's job in each format and
# `--version`, medians of runs in turns (bench/smalljobs.py). Goals: the example job within
# 1.5 times the floor's CPU, a day's job within 2 times, `--version` within 150 page faults.
# Not part of the tests.
#   bench/smalljobs.sh            RUNS=400 bench/smalljobs.sh
#   TELVAR_CONVERT=path/to/telvar-convert bench/smalljobs.sh
#   OLD_CONVERT=path/to/an/older/telvar-convert bench/smalljobs.sh   (both, side by side)
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/converter.sh
bench_converter telvar-convert
mkdir -p build/bench
cc -O2 -o build/bench/floor bench/floor.c
builds=()
[ -z "${OLD_CONVERT:-}" ] || builds+=("old=$OLD_CONVERT")
builds+=("telvar-convert=$convert")
python3 bench/smalljobs.py build/bench/floor "${builds[@]}" --runs "${RUNS:-200}"
