#!/usr/bin/env bash
# Runs a Windows program under wine64 in Telvar's prefix: the test emulator of the
# x86_64 cross build (`wine-run.sh program.exe args...`).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/wine-env.sh"
[ -f "$WINEPREFIX/$TELVAR_PREFIX_MARK" ] || bash "$here/wine-prefix.sh"
exec "$TELVAR_WINE" "$@"
