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
exit $status
