#!/usr/bin/env bash
# Installs every Debian package and npm module that building, testing and
# benchmarking Skelvan needs. Idempotent: quick when everything is present.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  build-essential cmake ninja-build ccache pkg-config git
  libtorrent-rasterbar-dev libboost-dev libboost-system-dev
  nlohmann-json3-dev libspdlog-dev libfmt-dev
  libcurl4-openssl-dev libssl-dev openssl ca-certificates
  libcpp-httplib-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-webengine-dev qt6-webchannel-dev qt6-svg-dev
  libgl-dev libxkbcommon-dev libxcb1-dev
  xvfb xauth dbus-daemon dbus-x11 x11-apps imagemagick
  chromium nodejs
  python3
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

# Machines that come with Node.js from elsewhere have npm with it; Debian's
# nodejs package does not.
command -v npm >/dev/null 2>&1 || missing+=(npm)

if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "install-deps: installing ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm modules for every package.json with a lock file; skipped when node_modules
# is newer than the lock file.
for dir in "$root/ui"; do
  [ -f "$dir/package.json" ] || continue
  if [ ! -d "$dir/node_modules" ] || [ "$dir/package-lock.json" -nt "$dir/node_modules/.package-lock.json" ]; then
    echo "install-deps: npm ci in $dir"
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
  fi
done

# ---- Windows cross-build (make windows, make test-windows) ----
# mingw-w64 (posix threads), Wine to run the tests, and Debian's source
# packages of libtorrent-rasterbar and curl (scripts/build-windows-deps.sh),
# which need deb-src entries for the same mirror as the binary packages.
windows_packages=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 dpkg-dev)
windows_missing=()
for p in "${windows_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || windows_missing+=("$p")
done
src_list=/etc/apt/sources.list.d/skelvan-deb-src.sources
need_update=0
if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  # The same mirrors and suites as the binary entries, for source packages.
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && grep -q 'deb.debian.org' "$f" && sed -n '/^Types: deb$/,/^$/p' "$f" | sed 's/^Types: deb$/Types: deb-src/'; echo
  done | $sudo tee "$src_list" >/dev/null
  [ -s "$src_list" ] || echo 'install-deps: no deb822 Debian sources found; add deb-src entries by hand' >&2
  need_update=1
fi
if ((${#windows_missing[@]})) || ((need_update)); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  if ((${#windows_missing[@]})); then
    echo "install-deps: installing ${windows_missing[*]}"
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${windows_missing[@]}"
  fi
fi
