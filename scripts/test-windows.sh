#!/usr/bin/env bash
# Windows builds with Debian's mingw-w64, and their tests under Wine:
#  - the shipped 32-bit build (i686) with its tests compiled, Telvar.exe checked to be a
#    32-bit GUI program that needs no DLL beyond Windows' own, and the download zip;
#  - the 64-bit build (x86_64) with all tests, run by ctest under wine64 on a virtual
#    display: the core tests (same bytes as on Linux), the UI tests, the end-to-end run of
#    the 64-bit Telvar.exe, and the same run driving the shipped 32-bit Telvar.exe under
#    32-bit Wine (through qemu-i386 where the kernel cannot run 32-bit programs);
#  - both builds' zips built again elsewhere, on a later day, and compared byte for byte;
#  - the i686 build's own tests, run by ctest under 32-bit Wine at 144 DPI (150 %), where
#    the x86_64 build's run at 96 DPI: the dialogs are checked at both.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

step() { echo "--- $*"; }

# Loaded by Wine for the ANSI code page 936; normally made by install-deps.sh.
. scripts/locales.sh
telvar_make_locale zh_CN

step "i686 build: the shipped Telvar.exe and all test programs"
cmake --preset win32 -DTELVAR_WERROR=ON >/dev/null
cmake --build build/win32

. scripts/pe-check.sh
step "checking build/win32/ui/Telvar.exe"
check_shipped_exe build/win32/ui/Telvar.exe gui
i686-w64-mingw32-objdump -p build/win32/ui/Telvar.exe | sed -n 's/^[[:space:]]*DLL Name: /  imports /p'

step "the download for Windows users"
cmake --build build/win32 --target package
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/win32/CMakeCache.txt)"
bash scripts/check-package.sh "build/win32/Telvar-$version-win32.zip"

step "x86_64 build with tests"
cmake --preset win64 -DTELVAR_WERROR=ON -DTELVAR_I686_BUILD_DIR="$root/build/win32" >/dev/null
cmake --build build/win64

step "the same zips from a copy of the sources in another folder, 40 days later"
bash scripts/test-reproducible.sh win32 win64

# One fresh Wine prefix for the whole run, shut down afterwards with whatever still runs in it.
export TELVAR_WINEPREFIX="$root/build/win64/wineprefix"
step "Wine prefix $TELVAR_WINEPREFIX"
bash scripts/wine-prefix.sh --fresh
# All windows on one Wine desktop: without a window manager on the virtual display, Wine
# would wait up to two seconds for each window that it hides.
(
  . scripts/wine-env.sh
  "$TELVAR_WINE" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
  "$TELVAR_WINE" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1280x1024 /f >/dev/null 2>&1
  "$TELVAR_WINESERVER" -w
)
# The display's DPI for the programs started from now on (Wine's LogPixels).
set_dpi() {
  (
    . scripts/wine-env.sh
    "$TELVAR_WINE" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
    "$TELVAR_WINESERVER" -w
  )
  export TELVAR_TEST_DPI="$1"
}
cleanup() {
  (. scripts/wine-env.sh && "$TELVAR_WINESERVER" -k 2>/dev/null) || true
}
trap cleanup EXIT

step "tests under wine64, at 96 DPI"
set_dpi 96
xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --test-dir build/win64 --output-on-failure --timeout 600 -j "$(nproc)"

# The shipped build's own test programs, as 32-bit programs under 32-bit Wine.
step "i686 tests under 32-bit Wine, at 144 DPI ($(. scripts/wine-env.sh && echo "32-bit programs: $TELVAR_I386_MODE"))"
set_dpi 144
xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --test-dir build/win32 --output-on-failure --timeout 600 -j "$(nproc)"
