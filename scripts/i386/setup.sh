#!/usr/bin/env bash
# Makes this machine run 32-bit programs, which the 32-bit tests and 32-bit Wine need.
# Run as root by install-deps.sh; safe to run again.
#  - Where the kernel runs 32-bit programs itself, nothing changes.
#  - Otherwise binfmt_misc is mounted if it is not, and qemu-i386 is registered for 32-bit
#    x86 ELF files: the kernel then hands such files to qemu, which Wine relies on when it
#    re-executes its loader and starts its own 32-bit processes. The registration affects
#    only programs that could not run here before; `setup.sh --undo` removes it.
# Writes build/i386/mode: "native" or "qemu".
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/../../build/i386"
binfmt=/proc/sys/fs/binfmt_misc
entry="$binfmt/qemu-i386"

if [ "${1:-}" = --undo ]; then
  [ -e "$entry" ] && echo -1 >"$entry"
  rm -f "$out/mode"
  exit 0
fi

mkdir -p "$out"
echo 'int main(void) { return 0; }' >"$out/probe.c"
gcc -m32 -static -o "$out/probe" "$out/probe.c"

# Does the kernel itself run a 32-bit program? Ask with the qemu entry switched off.
native=0
if [ -e "$entry" ] && [ "$(head -n1 "$entry")" = enabled ]; then
  echo 0 >"$entry"
  "$out/probe" 2>/dev/null && native=1
  echo 1 >"$entry"
else
  "$out/probe" 2>/dev/null && native=1
fi
if [ "$native" = 1 ]; then
  echo native >"$out/mode"
  echo "i386: the kernel runs 32-bit programs"
  exit 0
fi

qemu="$(command -v qemu-i386 || true)"
[ -n "$qemu" ] || { echo "i386/setup.sh: qemu-i386 is missing (package qemu-user)" >&2; exit 1; }
# qemu 7 loses signals that Wine sends to its 32-bit threads (a file dialog then hangs now
# and then) and maps MAP_FIXED_NOREPLACE requests elsewhere (a minute per process start).
version="$("$qemu" --version | sed -n '1s/.*version \([0-9]*\).*/\1/p')"
if [ "${version:-0}" -lt 8 ]; then
  echo "i386/setup.sh: qemu-i386 ${version:-?} is too old for 32-bit Wine; install qemu-user 8 or newer" >&2
  exit 1
fi
[ -e "$binfmt/register" ] || mount -t binfmt_misc binfmt_misc "$binfmt"
if [ ! -e "$entry" ]; then
  # 32-bit x86 ELF executables and shared objects (e_type 2 or 3, e_machine 3).
  printf '%s' ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:'"$qemu"':' \
    >"$binfmt/register"
fi
[ "$(head -n1 "$entry")" = enabled ] || echo 1 >"$entry"
"$out/probe" || { echo "i386/setup.sh: 32-bit programs still do not run through qemu-i386" >&2; exit 1; }
echo qemu >"$out/mode"
echo "i386: 32-bit programs run through qemu-i386 $version (binfmt_misc)"
