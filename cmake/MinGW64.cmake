# Cross-compiles for 64-bit Windows with MinGW-w64 (Debian's posix-thread flavour, whose
# libstdc++ has std::thread and std::mutex).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(DF_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_CXX_COMPILER ${DF_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${DF_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${DF_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
