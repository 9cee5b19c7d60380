#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: native core and CLI tests, the
# manual page, the install tree and the Debian package, the same tests as a 32-bit
# program, the Windows builds under Wine (the shipped 32-bit Telvar.exe included), and the
# sanitizer and fuzzing runs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
steps=(scripts/test-native.sh scripts/test-package.sh scripts/test-linux32.sh scripts/test-windows.sh scripts/test-hardening.sh)
# A missing step is an error, not a step passed: checked before anything runs.
for step in "${steps[@]}"; do
  [ -f "$step" ] || { echo "test-all.sh: $step is missing" >&2; exit 1; }
done
for step in "${steps[@]}"; do
  echo "=== $step"
  start=$SECONDS
  bash "$step"
  echo "=== $step took $((SECONDS - start)) s"
done
echo "=== all tests passed"
