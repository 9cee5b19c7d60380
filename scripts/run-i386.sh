#!/usr/bin/env bash
# Runs a 32-bit Linux program: the test emulator of the 32-bit Linux build
# (`run-i386.sh program args...`). Directly where the kernel runs it, or hands it to qemu
# through binfmt_misc (scripts/i386/setup.sh); through qemu-i386 where neither is set up.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
probe="$here/../build/i386/probe"
if [ -x "$probe" ] && "$probe" 2>/dev/null; then
  exec "$@"
fi
exec qemu-i386 "$@"
