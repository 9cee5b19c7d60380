#!/usr/bin/env bash
# Creates the Wine prefix that Telvar runs in, once: `wine-prefix.sh` prepares
# $TELVAR_WINEPREFIX (or the default one) if it is not ready; `wine-prefix.sh --fresh`
# throws it away first. Safe to call from several processes at once.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/wine-env.sh"

if ! telvar_have_locale zh_CN; then
  echo "wine-prefix.sh: locale zh_CN.UTF-8 is missing; Wine would run with code page 1252." >&2
  echo "  Generate it (as root): localedef -i zh_CN -f UTF-8 zh_CN.UTF-8" >&2
  exit 1
fi

fresh=0
[ "${1:-}" = --fresh ] && fresh=1

mkdir -p "$(dirname "$WINEPREFIX")"
exec 9>"$WINEPREFIX.lock"
flock 9
# Only a folder that this script made is ever removed.
remove_prefix() {
  [ -d "$WINEPREFIX" ] || return 0
  if [ ! -f "$WINEPREFIX/.telvar-prefix" ] && [ -n "$(ls -A "$WINEPREFIX")" ]; then
    echo "wine-prefix.sh: $WINEPREFIX was not made by Telvar's scripts; leaving it alone." >&2
    exit 1
  fi
  "$TELVAR_WINESERVER" -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
[ "$fresh" = 1 ] && remove_prefix
[ -f "$WINEPREFIX/$TELVAR_PREFIX_MARK" ] && exit 0

remove_prefix
mkdir -p "$WINEPREFIX"
touch "$WINEPREFIX/.telvar-prefix"
# No Mono or Gecko: their installers would ask questions in a window.
WINEDLLOVERRIDES="mscoree,mshtml=" "$TELVAR_WINE" wineboot -i >/dev/null 2>&1
# Wine draws the caption buttons with Marlett; put it where this prefix looks for fonts.
for font in /usr/share/wine/fonts/marlett.ttf; do
  [ -f "$font" ] && cp "$font" "$WINEPREFIX/drive_c/windows/Fonts/"
done
reg="$(mktemp --suffix=.reg)"
cat >"$reg" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\WineDbg]
"ShowCrashDialog"=dword:00000000

; Text files open in Notepad, as on Windows; Wine's own setup leaves ".txt" unassigned.
[HKEY_CLASSES_ROOT\.txt]
@="txtfile"
"Content Type"="text/plain"

[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]
"SimSun"="WenQuanYi Micro Hei"
"NSimSun"="WenQuanYi Micro Hei"
REG
"$TELVAR_WINE" regedit "$(echo "Z:$reg" | tr / '\\')" >/dev/null 2>&1
rm -f "$reg"
"$TELVAR_WINESERVER" -w
touch "$WINEPREFIX/$TELVAR_PREFIX_MARK"
