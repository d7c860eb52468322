# Cross-compiling for Windows x86-64 with Debian's mingw-w64 (posix threads
# variant: std::thread, std::mutex and Boost.Asio need winpthreads).
# SKELVAN_WINDOWS_DEPS_PREFIX (cache or environment) is the prefix that
# scripts/build-windows-deps.sh installs libtorrent, libcurl and the shared
# header folder into.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_SYSTEM_VERSION 6.0)

set(_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_mingw}-windres)
set(CMAKE_AR ${_mingw}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${_mingw}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT SKELVAN_WINDOWS_DEPS_PREFIX AND DEFINED ENV{SKELVAN_WINDOWS_DEPS_PREFIX})
  set(SKELVAN_WINDOWS_DEPS_PREFIX "$ENV{SKELVAN_WINDOWS_DEPS_PREFIX}")
endif()
# Try-compile projects run the toolchain file again; hand the prefix on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SKELVAN_WINDOWS_DEPS_PREFIX)

# Look for libraries and headers only in the mingw sysroot and the deps
# prefix, never in the Linux /usr (its glibc headers and .so files would be
# picked up silently otherwise). Programs (ninja, python, ccache) are the host's.
set(CMAKE_FIND_ROOT_PATH /usr/${_mingw} ${SKELVAN_WINDOWS_DEPS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Wine runs the test executables (gtest discovery and ctest).
find_program(SKELVAN_WINE wine64 wine)
if(SKELVAN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SKELVAN_WINE})
endif()
