#!/usr/bin/env bash
# Runs a Windows program under Wine in Telvar's prefix (`wine-run.sh program.exe args...`):
# the test emulator (CMAKE_CROSSCOMPILING_EMULATOR) of both Windows builds, win64
# (cmake/mingw-x86_64.cmake) and win32 (cmake/mingw-i686.cmake). It always starts the
# wine64 loader, which hands a 32-bit program to 32-bit Wine (wine32) by itself.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/wine-env.sh"
[ -f "$WINEPREFIX/$TELVAR_PREFIX_MARK" ] || bash "$here/wine-prefix.sh"
exec "$TELVAR_WINE" "$@"
