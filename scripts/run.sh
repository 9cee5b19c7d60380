#!/usr/bin/env bash
# Installs what is missing, builds Telvar and starts it. Until the window program is
# built, converts the example job with telvar-convert and prints the combined file.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
if [ -f scripts/run-telvar.sh ]; then
  exec bash scripts/run-telvar.sh "$@"
fi
cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/native --target telvar-convert
out=$(mktemp -d)/job.txt
build/native/cli/telvar-convert examples/job.raw examples/job.xyz "$out"
echo "--- $out (GBK, shown as UTF-8):"
iconv -f GBK -t UTF-8 "$out"
