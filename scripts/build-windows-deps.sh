#!/usr/bin/env bash
# Builds the libraries the Windows x86-64 build links, with Debian's mingw-w64
# (posix threads), into a cache folder outside the source tree:
#   libtorrent-rasterbar and libcurl (Schannel, no OpenSSL) from Debian's source
#   packages, static; plus a header folder with Debian's header-only Boost,
#   nlohmann/json, spdlog and fmt (linked, not copied).
# The cache is keyed by the library versions and the compiler version; a second
# run is a stamp check. Prints the prefix on standard output (build progress
# goes to standard error).
#   SKELVAN_WINDOWS_DEPS  cache root (default ~/.cache/skelvan/windows-deps)
#   JOBS                  parallel compile jobs (default 2)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cache=${SKELVAN_WINDOWS_DEPS:-$HOME/.cache/skelvan/windows-deps}
jobs=${JOBS:-2}
cxx=x86_64-w64-mingw32-g++-posix
lt_version=2.0.8
curl_version=7.88.1
toolchain="$root/cmake/mingw-w64-x86_64.cmake"

command -v "$cxx" >/dev/null || { echo "build-windows-deps: $cxx missing (run scripts/install-deps.sh)" >&2; exit 1; }
# Bump recipe when the build options below change: the cache key changes with it.
recipe=1
compiler_id=$("$cxx" -dumpfullversion)-r$recipe-$(sha256sum "$toolchain" | cut -c1-8)
prefix="$cache/lt$lt_version-curl$curl_version-mingw$compiler_id"
stamp="$prefix/.complete"

if [ -f "$stamp" ]; then
  echo "$prefix"
  exit 0
fi

nice_run() { nice -n 10 "$@"; }
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

src="$cache/src"
mkdir -p "$src" "$prefix/include"

# Debian source packages, patches applied (needs the deb-src entries that
# scripts/install-deps.sh adds).
fetch_source() { # package version-glob dir
  local pkg=$1 dir=$3
  [ -d "$src/$dir" ] && return
  (cd "$src" && ls ${pkg}_$2*.dsc >/dev/null 2>&1 || apt-get source --download-only -qq "$pkg")
  local dsc
  dsc=$(cd "$src" && ls ${pkg}_$2*.dsc | sort -V | tail -1)
  (cd "$src" && dpkg-source --no-check -x "$dsc" "$dir.tmp" >/dev/null && mv "$dir.tmp" "$dir")
}
fetch_source libtorrent-rasterbar "$lt_version" "libtorrent-$lt_version"
fetch_source curl "$curl_version" "curl-$curl_version"

# Header-only libraries: one folder of links into Debian's /usr/include, so
# that the include path never exposes the Linux system headers next to them.
for h in boost nlohmann spdlog fmt; do
  ln -sfn "/usr/include/$h" "$prefix/include/$h"
done

# -O2, not CMake's -O3: much shorter compiles on a shared machine.
common=(-G Ninja -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DSKELVAN_WINDOWS_DEPS_PREFIX="$prefix"
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF
        "${launcher[@]}")

# libtorrent compiles in batches of sources (unity build): Boost.Asio's headers
# dominate each file's compile time, so this builds several times faster.
# libtorrent: Windows' own CryptoAPI/bcrypt for SHA-1/SHA-256 and the built-in
# RC4/Diffie-Hellman for peer encryption, so no OpenSSL. What is lost without a
# TLS library: SSL torrents and https:// trackers and web seeds.
build="$cache/build-libtorrent-$compiler_id"
nice_run cmake -S "$src/libtorrent-$lt_version" -B "$build" "${common[@]}" \
  -DCMAKE_CXX_STANDARD=17 -DBoost_INCLUDE_DIR="$prefix/include" -DBoost_NO_BOOST_CMAKE=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_OpenSSL=ON -DCMAKE_DISABLE_FIND_PACKAGE_GnuTLS=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_LibGcrypt=ON -Dencryption=ON -Dbuild_tests=OFF \
  -Dbuild_examples=OFF -Dbuild_tools=OFF -Dpython-bindings=OFF \
  -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=12 \
  -DCMAKE_PROJECT_INCLUDE="$root/cmake/libtorrent_unity_fixes.cmake" >/dev/null
nice_run cmake --build "$build" -j "$jobs" >&2
cmake --install "$build" >/dev/null

# libcurl: HTTP(S) only, Schannel for TLS and the Windows certificate store.
build="$cache/build-curl-$compiler_id"
nice_run cmake -S "$src/curl-$curl_version" -B "$build" "${common[@]}" \
  -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_LIBSSH2=OFF -DUSE_LIBIDN2=OFF \
  -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DHTTP_ONLY=ON \
  -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF -DCURL_DISABLE_LDAP=ON \
  -DENABLE_UNICODE=ON >/dev/null
nice_run cmake --build "$build" -j "$jobs" >&2
cmake --install "$build" >/dev/null

touch "$stamp"
echo "$prefix"
