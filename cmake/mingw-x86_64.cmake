# Cross build for 64-bit Windows with Debian's mingw-w64. The tests of this build run
# under wine64 through the emulator wrapper.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TELVAR_MINGW_PREFIX x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
