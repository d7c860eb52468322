#!/usr/bin/env bash
# Runs every benchmark binary of a build tree (make bench). Loopback only.
set -euo pipefail
dir=${1:-build/bench}
status=0
for b in "$dir"/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" || status=1
done

# The download benchmark again while busy-loop processes keep all cores but
# one busy (started and ended by the benchmark). BENCH_CONTENTION=0 skips it.
if [ "${BENCH_CONTENTION:-1}" != 0 ] && [ -x "$dir/bench/bench_download" ]; then
  echo "== bench_download --contention auto"
  "$dir/bench/bench_download" --contention auto --modes engine,baseline-tcp,baseline-posix || status=1
fi

# Side by side with qbittorrent-nox and transmission-daemon, each in a network
# namespace of its own with only lo up (needs root or user namespaces).
# SIDE_BY_SIDE_N=1000 (or 10000) for another size, SIDE_BY_SIDE=0 to skip.
if [ "${SIDE_BY_SIDE:-1}" != 0 ]; then
  echo "== side_by_side"
  if ! unshare --net true 2>/dev/null && ! unshare --net --map-root-user true 2>/dev/null; then
    echo "side_by_side skipped: no network namespaces here (needs root or user namespaces)"
  elif ! command -v qbittorrent-nox >/dev/null || ! command -v transmission-daemon >/dev/null; then
    echo "side_by_side skipped: qbittorrent-nox or transmission-daemon missing"
  else
    SKELVAN_BINARY="$PWD/$dir/skelvan" node bench/side_by_side.mjs "${SIDE_BY_SIDE_N:-5000}" || status=1
  fi
fi
exit $status
