#!/usr/bin/env bash
# Builds the non-Qt C++ suites of the Windows cross-build and runs them under
# Wine, then one end-to-end check: skelvan.exe --headless under Wine downloads
# a torrent from a Linux seeder on 127.0.0.1 and serves the page.
#   scripts/test-windows.sh [BUILD_DIR]     (default build/windows, configured
#                                            by make windows)
#   SKELVAN_WINE_PREFIX  Wine prefix (default ~/.cache/skelvan/wine-prefix)
#   SUITES               suites to run (default below)
#   JOBS                 parallel compile jobs (default 2)
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/windows}" && pwd)
jobs=${JOBS:-2}
# Left out: services (its support-form tests post to a local HTTPS server built
# on OpenSSL, which the Windows build does not have).
suites=${SUITES:-"text models fileio logging engine commands app web"}

export WINEPREFIX=${SKELVAN_WINE_PREFIX:-$HOME/.cache/skelvan/wine-prefix}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono/Gecko installer prompts
if [ ! -f "$WINEPREFIX/.skelvan-ready" ]; then
  mkdir -p "$WINEPREFIX"
  echo "test-windows: creating the Wine prefix $WINEPREFIX"
  wineboot -i >/dev/null 2>&1
  wineserver -w
  # Wine links the user's Downloads, Documents, ... to the real home; tests
  # that fall back to the Downloads known folder must write inside the prefix.
  for link in "$WINEPREFIX"/drive_c/users/*/*; do
    if [ -L "$link" ]; then rm "$link" && mkdir "$link"; fi
  done
  touch "$WINEPREFIX/.skelvan-ready"
fi

targets=()
for s in $suites; do targets+=("test_$s"); done
nice -n 10 cmake --build "$build" -j "$jobs" --target skelvan "${targets[@]}" || exit 1

scratch=$(mktemp -d /tmp/skelvan-wine.XXXXXX)
cleanup_pids=()
cleanup() {
  for pid in "${cleanup_pids[@]}"; do kill "$pid" 2>/dev/null; done
  # The files of the scratch folder are closed once the prefix's server is idle.
  timeout 60 wineserver -w 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

failed=()
declare -A summary
for s in $suites; do
  exe="$build/tests/test_$s.exe"
  log="$scratch/test_$s.log"
  start=$(date +%s)
  # Each suite makes its own loopback swarm (tests/support); TEMP is the
  # prefix's own temporary folder.
  timeout 1200 wine "$exe" --gtest_brief=1 >"$log" 2>&1
  rc=$?
  took=$(( $(date +%s) - start ))
  result=$(grep -E '^\[  (PASSED|FAILED)  \]' "$log" | tr '\n' ' ')
  summary[$s]="rc=$rc ${took}s $result"
  if [ $rc -ne 0 ]; then
    failed+=("$s")
    grep -E '^\[  FAILED  \]|Failure|error' "$log" | head -40
    cp "$log" "$build/test_$s.wine.log"
  fi
done

# End to end: a Linux seeder and tracker on 127.0.0.1 (the e2e swarm tool of
# the Linux debug build), the Windows binary downloading from it.
swarm_tool=${SKELVAN_TEST_SWARM:-$root/build/debug/skelvan_test_swarm}
e2e="skipped ($swarm_tool missing: cmake --build --preset debug --target skelvan_test_swarm)"
if [ -x "$swarm_tool" ]; then
  mkdir -p "$scratch/swarm" "$scratch/data" "$scratch/downloads"
  # Nothing lands in the Wine user's Downloads folder (linked to the real home).
  python3 - "$(winepath -w "$scratch/downloads")" "$scratch/data/config.json" <<'PY'
import json, sys
json.dump({"download_dir": sys.argv[1], "download_limit_kbps": None, "upload_limit_kbps": None,
           "close_to_tray": True, "auto_start_seeding": True, "notify_on_finished": True, "language": "en",
           "theme": "dark", "external_player_path": None, "sequential_download": False,
           "prioritize_first_last_pieces": False}, open(sys.argv[2], "w"), indent=2)
PY
  "$swarm_tool" --dir "$scratch/swarm" >"$scratch/swarm.json" 2>"$scratch/swarm.err" &
  cleanup_pids+=($!)
  wine "$build/skelvan.exe" --headless --network loopback --data-dir "$(winepath -w "$scratch/data")" \
    >"$scratch/app.out" 2>"$scratch/app.err" &
  cleanup_pids+=($!)
  if python3 "$root/scripts/windows_e2e.py" "$scratch/swarm.json" "$scratch/app.out" "$scratch/data" \
    "$build/skelvan.exe"; then
    e2e="passed"
  else
    e2e="FAILED"
    failed+=("end-to-end")
    tail -n 20 "$scratch/app.err" "$scratch/swarm.err"
  fi
fi

echo
echo "Windows suites under Wine:"
for s in $suites; do printf '  %-9s %s\n' "$s" "${summary[$s]}"; done
echo "  end-to-end download and page: $e2e"
if ((${#failed[@]})); then
  echo "test-windows: failed: ${failed[*]} (logs in $build/*.wine.log)"
  exit 1
fi
