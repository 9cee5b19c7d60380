#!/usr/bin/env bash
# Takes the screenshots in docs/screenshots from the real program under Wine, on a
# virtual display of its own: the main window, the output format dialog and the About
# box, at 96 DPI (100 %: main-window.png, ...) and at 144 DPI (150 %: main-window-144dpi.png,
# ...). Needs Xvfb, xdotool and ImageMagick. The shipped 32-bit build is shown where
# 32-bit programs run (scripts/i386/setup.sh), the 64-bit build otherwise. Each DPI has
# a Wine prefix of its own under build/screenshots, so the user's prefix keeps its DPI.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
if [ -z "${TELVAR_SCREENSHOT_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" env TELVAR_SCREENSHOT_DISPLAY=1 bash "$0" "$@"
fi

. scripts/wine-env.sh
preset=win64
[ "$TELVAR_I386_MODE" != none ] && preset=win32
cmake --preset "$preset" >/dev/null
cmake --build "build/$preset" --target Telvar >/dev/null

out="$root/docs/screenshots"
tmp="$(mktemp -d)"
cleanup() {
  "$TELVAR_WINESERVER" -k 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

# Cuts the windows out of the plain desktop background.
shot() {
  import -window root "$tmp/full.png"
  convert "$tmp/full.png" -bordercolor "$(convert "$tmp/full.png" -format '%[pixel:p{1,1}]' info:)" \
    -border 1 -fuzz 1% -trim +repage -bordercolor white -border 0 "$out/$1"
  echo "wrote docs/screenshots/$1"
}

for dpi in 96 144; do
  suffix=""
  [ "$dpi" = 96 ] || suffix="-${dpi}dpi"
  export WINEPREFIX="$root/build/screenshots/wineprefix-$dpi"
  TELVAR_WINEPREFIX="$WINEPREFIX" bash scripts/wine-prefix.sh
  "$TELVAR_WINE" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
  "$TELVAR_WINESERVER" -w

  # A Wine desktop of the screen's size, so that the windows get their frames; the main
  # window is centred on it.
  (cd examples && "$TELVAR_WINE" explorer /desktop=Telvar,1280x1024 "$root/build/$preset/ui/Telvar.exe") &
  sleep 15
  # Keys go to the Wine desktop, and from there to the active window, Telvar's.
  xdotool search --name 'Wine desktop' windowfocus 2>/dev/null || true
  sleep 1

  shot "main-window$suffix.png"
  # From the focused measurement "浏览", eight Tabs reach "输出文件格式".
  xdotool key --delay 100 Tab Tab Tab Tab Tab Tab Tab Tab space
  sleep 5
  shot "format-dialog$suffix.png"
  xdotool key Escape
  sleep 1
  # One back, "关于".
  xdotool key --delay 100 shift+Tab space
  sleep 5
  shot "about-box$suffix.png"
  xdotool key Escape
  sleep 1
  "$TELVAR_WINESERVER" -k 2>/dev/null || true
  wait || true
done
