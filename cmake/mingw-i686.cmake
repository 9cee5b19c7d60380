# Cross build for 32-bit Windows with Debian's mingw-w64: the shipped Telvar.exe.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TELVAR_MINGW_PREFIX i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

# Doubles in SSE2, as in every other build, so that numbers are read and rounded alike and
# the same code paths run. 32-bit Windows calls window and dialog procedures with the stack
# aligned to 4 bytes only: realign it where SSE code may need 16.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse -mstackrealign")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse -mstackrealign")

# Its test programs are built (they must compile for 32-bit Windows) but not run: under
# qemu a Windows exception inside a 32-bit process, which GoogleTest raises on every
# failure, crashes it. The shipped Telvar.exe itself is driven from the x86_64 tests.
