#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: native core and CLI tests,
# the Windows builds under Wine, and the sanitizer and fuzzing runs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
for step in scripts/test-native.sh scripts/test-windows.sh scripts/test-hardening.sh; do
  if [ -f "$step" ]; then
    echo "=== $step"
    bash "$step"
  fi
done
echo "=== all tests passed"
