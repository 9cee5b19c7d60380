#!/usr/bin/env bash
# Takes the screenshots in docs/screenshots from the real program under Wine, on a
# virtual display of its own: the main window, the output format dialog and the
# About box. Needs Xvfb, xdotool and ImageMagick. The shipped 32-bit build is shown where
# 32-bit programs run (scripts/i386/setup.sh), the 64-bit build otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
if [ -z "${TELVAR_SCREENSHOT_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" env TELVAR_SCREENSHOT_DISPLAY=1 bash "$0" "$@"
fi

. scripts/wine-env.sh
preset=win64
[ "$TELVAR_I386_MODE" != none ] && preset=win32
cmake --preset "$preset" >/dev/null
cmake --build "build/$preset" --target Telvar >/dev/null
bash scripts/wine-prefix.sh

out="$root/docs/screenshots"
tmp="$(mktemp -d)"
cleanup() {
  "$TELVAR_WINESERVER" -k 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

# A Wine desktop of the screen's size, so that the windows get their frames; the main
# window is centred on it.
(cd examples && "$TELVAR_WINE" explorer /desktop=Telvar,1024x768 "$root/build/$preset/ui/Telvar.exe") &
sleep 15

# Cuts the windows out of the plain desktop background.
shot() {
  import -window root "$tmp/full.png"
  convert "$tmp/full.png" -bordercolor "$(convert "$tmp/full.png" -format '%[pixel:p{1,1}]' info:)" \
    -border 1 -fuzz 1% -trim +repage -bordercolor white -border 0 "$out/$1"
  echo "wrote docs/screenshots/$1"
}

# Places of the buttons in the centred main window (1024x768 desktop, default DPI).
format_button="556 459"
about_button="412 505"

shot main-window.png
xdotool mousemove $format_button click 1
sleep 5
shot format-dialog.png
xdotool key Escape
sleep 1
xdotool mousemove $about_button click 1
sleep 5
shot about-box.png
xdotool key Escape
sleep 1
