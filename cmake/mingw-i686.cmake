# Cross build for 32-bit Windows with Debian's mingw-w64 (posix thread model):
# the build of Telvar.exe that is shipped. 32-bit Wine is not available on the
# build machines, so this build has no test emulator.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(TELVAR_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${TELVAR_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TELVAR_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TELVAR_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TELVAR_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
