#!/usr/bin/env bash
# 32-bit Linux build (g++ -m32, SSE2 doubles as in the shipped 32-bit Windows program) of
# the core, the command-line converter and their tests. ctest runs them through
# scripts/run-i386.sh: directly where the kernel runs 32-bit programs, otherwise under
# qemu-i386 (scripts/i386/setup.sh, run by install-deps.sh, sets that up).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset linux32 -DTELVAR_WERROR=ON >/dev/null
cmake --build build/linux32
echo "32-bit programs run: $(cat build/i386/mode 2>/dev/null || echo 'through qemu-i386 (no set-up)')"
ctest --test-dir build/linux32 --output-on-failure
