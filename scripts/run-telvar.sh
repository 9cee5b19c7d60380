#!/usr/bin/env bash
# Builds Telvar.exe and starts it under Wine on the current display, in the folder of
# the example job, so that the file dialogs open where job.raw and job.xyz are.
# The 64-bit build is used unless 32-bit Wine (wine32) is installed.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

if [ -z "${DISPLAY:-}" ]; then
  cat >&2 <<'MSG'
run-telvar.sh: there is no display to show the window on (DISPLAY is not set).
  - On a Linux desktop: run this script from a terminal on that desktop.
  - Over SSH: connect with X forwarding (ssh -X ...), or set DISPLAY=:0 to use the
    machine's own screen.
  - Without any screen, for a quick headless check: xvfb-run -a scripts/run-telvar.sh
MSG
  exit 2
fi

if dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q 'ok installed'; then
  preset=win32
else
  preset=win64
fi
echo "Building Telvar.exe ($preset)..."
cmake --preset "$preset" >/dev/null
cmake --build "build/$preset" --target Telvar >/dev/null

bash scripts/wine-prefix.sh
. scripts/wine-env.sh
# The 64-bit prefix runs 32-bit programs too once wine32 is there; `wine` picks the loader.
[ "$preset" = win32 ] && TELVAR_WINE="$(command -v wine)"
echo "Starting build/$preset/ui/Telvar.exe under Wine (close the window to end)..."
cd "$root/examples"
exec "$TELVAR_WINE" "$root/build/$preset/ui/Telvar.exe"
