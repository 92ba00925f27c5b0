# Cross-compiling for 32-bit Windows with Debian's MinGW-w64, posix thread
# model (std::thread for the tests and tools).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(CMAKE_DLLTOOL i686-w64-mingw32-dlltool)
# The same compilers with the win32 thread model: the project builds its
# DLLs with them (cmake/ShippedBinary.cmake).
set(TCS_WIN32_THREAD_MODEL_C_COMPILER i686-w64-mingw32-gcc-win32)
set(TCS_WIN32_THREAD_MODEL_CXX_COMPILER i686-w64-mingw32-g++-win32)

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
