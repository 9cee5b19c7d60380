#!/usr/bin/env bash
# Native build (g++) of the core, the command-line converter, the bench tool and the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=Release -DTELVAR_WERROR=ON -DTELVAR_BUILD_BENCH=ON
cmake --build build/native
ctest --test-dir build/native --output-on-failure

# The same tests as an ordinary user, where this runs as root: what root may do (replace a
# file of another owner, write any folder) hides what a user meets.
if [ "$(id -u)" = 0 ]; then
  if command -v setpriv >/dev/null && setpriv --reuid=65534 --regid=65534 --clear-groups \
      test -x build/native/tests/cli/cli_tests; then
    echo "--- core and command-line tests as user nobody"
    for t in build/native/tests/core_tests build/native/tests/cli/cli_tests; do
      setpriv --reuid=65534 --regid=65534 --clear-groups env HOME=/tmp "$t" --gtest_brief=1
    done
  else
    echo "--- not run as user nobody: the build folder is out of that user's reach"
  fi
fi
