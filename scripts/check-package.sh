#!/usr/bin/env bash
# Checks the download for Windows users (`check-package.sh ZIP`): lists it, and checks that
# both programs in it are 32-bit (PE32, i386) Windows programs needing no DLL beyond
# Windows' own, the example job and the licence are there byte for byte, and so is the read-me.
set -euo pipefail
cd "$(dirname "$0")/.."
zip="$(realpath "$1")"
top="$(basename "$zip" .zip)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

echo "contents of $zip:"
(cd "$tmp" && cmake -E tar tf "$zip") | sed 's/^/  /'
(cd "$tmp" && cmake -E tar xf "$zip")

. scripts/pe-check.sh
bad=0
fail() { echo "check-package: $*" >&2; bad=1; }
check_shipped_exe "$tmp/$top/Telvar.exe" gui || fail "Telvar.exe is not the shipped program"
check_shipped_exe "$tmp/$top/telvar-convert.exe" || fail "telvar-convert.exe is not a 32-bit Windows program"
for f in job.raw job.xyz job-expected.txt; do
  cmp -s "examples/$f" "$tmp/$top/examples/$f" || fail "examples/$f is missing or differs"
done
for word in Telvar.exe telvar-convert.exe KRT-500 测量数据文件 "Column orders"; do
  grep -q -- "$word" "$tmp/$top/README.txt" 2>/dev/null || fail "README.txt does not mention $word"
done
cmp -s LICENSE "$tmp/$top/LICENSE.txt" || fail "LICENSE.txt is missing or differs from LICENSE"
[ "$bad" = 0 ] || exit 1
echo "package $top.zip: both programs 32-bit, example job, read-me and licence present"
