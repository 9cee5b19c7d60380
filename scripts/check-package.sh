#!/usr/bin/env bash
# Checks the download for Windows users (`check-package.sh ZIP`): lists it, and checks that
# both programs in it are 32-bit (PE32, i386) Windows programs, the example job is there
# byte for byte, and so is the read-me.
set -euo pipefail
cd "$(dirname "$0")/.."
zip="$(realpath "$1")"
top="$(basename "$zip" .zip)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

echo "contents of $zip:"
(cd "$tmp" && cmake -E tar tf "$zip") | sed 's/^/  /'
(cd "$tmp" && cmake -E tar xf "$zip")

bad=0
fail() { echo "check-package: $*" >&2; bad=1; }
for exe in Telvar.exe telvar-convert.exe; do
  f="$tmp/$top/$exe"
  if [ ! -f "$f" ]; then
    fail "$exe is missing"
    continue
  fi
  dump="$(i686-w64-mingw32-objdump -p "$f")"
  grep -q 'file format pei-i386' <<<"$dump" || fail "$exe is not a 32-bit (i386) PE file"
  grep -Eq '^Magic[[:space:]]+010b' <<<"$dump" || fail "$exe is not PE32"
done
for f in job.raw job.xyz job-expected.txt; do
  cmp -s "examples/$f" "$tmp/$top/examples/$f" || fail "examples/$f is missing or differs"
done
for word in Telvar.exe telvar-convert.exe KRT-500 测量数据文件 "Column orders"; do
  grep -q -- "$word" "$tmp/$top/README.txt" 2>/dev/null || fail "README.txt does not mention $word"
done
[ "$bad" = 0 ] || exit 1
echo "package $top.zip: both programs 32-bit, example job and read-me present"
