# Libraries of the Windows cross-build (cmake/mingw-w64-x86_64.cmake), taken
# from the prefix that scripts/build-windows-deps.sh fills: static libtorrent and
# libcurl, and Debian's header-only Boost, nlohmann/json, spdlog and fmt through
# the prefix's include folder. The target names match the Linux build's, so the
# module lists in src/ and tests/ stay the same.
if(NOT SKELVAN_WINDOWS_DEPS_PREFIX)
  message(FATAL_ERROR "SKELVAN_WINDOWS_DEPS_PREFIX is not set: run scripts/build-windows-deps.sh (make windows does)")
endif()
set(_deps_include ${SKELVAN_WINDOWS_DEPS_PREFIX}/include)

# Same Windows version and winsock selection as libtorrent was built with:
# Boost.Asio's layout depends on them.
add_compile_definitions(_WIN32_WINNT=0x0600 WIN32_LEAN_AND_MEAN NOMINMAX)
# Large objects (Boost.Asio, Beast) exceed the default section count of PE.
add_compile_options(-Wa,-mbig-obj)
# One self-contained exe: no libstdc++/libgcc/winpthread DLLs beside it.
add_link_options(-static -static-libgcc -static-libstdc++)

set(Boost_NO_BOOST_CMAKE ON)
set(Boost_INCLUDE_DIR ${_deps_include})
find_package(Boost REQUIRED)

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_deps_include})
add_library(fmt::fmt INTERFACE IMPORTED)
set_target_properties(fmt::fmt PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${_deps_include} INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY)
add_library(spdlog::spdlog INTERFACE IMPORTED)
set_target_properties(spdlog::spdlog PROPERTIES
  INTERFACE_COMPILE_DEFINITIONS "SPDLOG_HEADER_ONLY;SPDLOG_FMT_EXTERNAL"
  INTERFACE_LINK_LIBRARIES fmt::fmt)

find_package(LibtorrentRasterbar CONFIG REQUIRED PATHS ${SKELVAN_WINDOWS_DEPS_PREFIX} NO_DEFAULT_PATH)
find_package(CURL CONFIG REQUIRED PATHS ${SKELVAN_WINDOWS_DEPS_PREFIX} NO_DEFAULT_PATH)
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)

# The web module's random source and constant-time compare come from the
# system on Windows (web/secure_random_win.cpp): bcrypt stands in for OpenSSL.
add_library(OpenSSL::SSL INTERFACE IMPORTED)
set_target_properties(OpenSSL::SSL PROPERTIES INTERFACE_LINK_LIBRARIES bcrypt)
add_library(OpenSSL::Crypto INTERFACE IMPORTED)
set_target_properties(OpenSSL::Crypto PROPERTIES INTERFACE_LINK_LIBRARIES bcrypt)

if(SKELVAN_BUILD_TESTS)
  # GoogleTest from Debian's source, built with the project.
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  foreach(t gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${t})
      add_library(GTest::${t} ALIAS ${t})
    endif()
  endforeach()
  # Test lists are read when ctest runs, not at build time under Wine.
  set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
endif()

# System libraries of the *_win.cpp files (known folders, CoTaskMemFree,
# adapters, sockets, random source).
link_libraries(shell32 ole32 iphlpapi ws2_32 bcrypt)
