# Cross build for 32-bit Windows with Debian's mingw-w64: the build of Telvar.exe that is
# shipped. 32-bit Wine is not available on the build machines, so this build has no test
# emulator.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TELVAR_MINGW_PREFIX i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
