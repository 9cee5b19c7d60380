# Sourced by the Wine helper scripts: the environment every Telvar run under Wine uses.
# Chinese locale, so that Wine's ANSI code page is 936 (GBK) as on the systems the
# program is made for; no debug chatter; a prefix of our own (TELVAR_WINEPREFIX), never
# the user's ~/.wine or their WINEPREFIX.
export LC_ALL=zh_CN.UTF-8
export WINEDEBUG=-all
export WINEARCH=win64
export WINEPREFIX="${TELVAR_WINEPREFIX:-${TMPDIR:-/tmp}/telvar-wine-$(id -u)}"
# How this machine runs 32-bit programs (scripts/i386/setup.sh): "native", "qemu" or "none".
TELVAR_I386_MODE="$(cat "$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/i386/mode" 2>/dev/null || echo none)"
# Changes with what wine-prefix.sh puts into a prefix, so that older prefixes are redone;
# a prefix made before 32-bit programs could run has no 32-bit Windows system.
TELVAR_PREFIX_MARK=.telvar-prefix-4-$TELVAR_I386_MODE
TELVAR_WINE=/usr/lib/wine/wine64
TELVAR_WINESERVER=/usr/lib/wine/wineserver
[ -x "$TELVAR_WINE" ] || TELVAR_WINE=$(command -v wine64 || command -v wine)
[ -x "$TELVAR_WINESERVER" ] || TELVAR_WINESERVER=$(command -v wineserver)
. "$(dirname "${BASH_SOURCE[0]}")/locales.sh"
