#!/usr/bin/env bash
# Installs what is missing, builds Telvar.exe and starts it under Wine on the current
# display (see scripts/run-telvar.sh for what to do without one).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
exec bash scripts/run-telvar.sh "$@"
