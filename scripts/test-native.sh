#!/usr/bin/env bash
# Native build (g++) of the core, the command-line converter, the bench tool and the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=Release -DTELVAR_WERROR=ON -DTELVAR_BUILD_BENCH=ON
cmake --build build/native
ctest --test-dir build/native --output-on-failure
