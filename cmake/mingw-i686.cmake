# Cross build for 32-bit Windows with Debian's mingw-w64: the shipped Telvar.exe.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TELVAR_MINGW_PREFIX i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

# Doubles in SSE2, as in every other build, so that numbers are read and rounded alike and
# the same code paths run. 32-bit Windows calls window and dialog procedures with the stack
# aligned to 4 bytes only: realign it where SSE code may need 16.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse -mstackrealign")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse -mstackrealign")

# Its tests run under 32-bit Wine (through qemu-i386 where the kernel cannot run 32-bit
# programs; see scripts/i386/setup.sh).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
