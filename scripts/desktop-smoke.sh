#!/usr/bin/env bash
# Smoke test of the desktop window under a private Xvfb display and D-Bus:
# the page tells the bridge it is ready, the window is drawn, a file
# dropped on it reaches the page, a second start hands its magnet link to the
# running instance, closing the window with close_to_tray off exits 0, and an
# uncreatable data folder ends with status 101 and a message.
# Usage: scripts/desktop-smoke.sh BINARY
set -uo pipefail

if [ $# -ne 1 ] || [ ! -x "$1" ]; then
  echo "usage: $0 BINARY" >&2
  exit 2
fi
binary=$(realpath "$1")
passed=0
failed=0
pass() { echo "PASS: $1"; passed=$((passed + 1)); }
fail() { echo "FAIL: $1"; failed=$((failed + 1)); }

tmp=$(mktemp -d)
app_pid=""
xvfb_pid=""
bus_pid=""
cleanup() {
  for pid in $app_pid $bus_pid $xvfb_pid; do
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  if [ -n "${SKELVAN_SMOKE_KEEP:-}" ]; then echo "kept $tmp"; else rm -rf "$tmp"; fi
}
trap cleanup EXIT

# wait_for SECONDS COMMAND...: polls the command until it succeeds.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS >= deadline)) && return 1
    sleep 0.2
  done
}

# A display of our own (Xvfb picks a free number and writes it to fd 9).
Xvfb -displayfd 9 -screen 0 1280x800x24 -nolisten tcp 9>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb_pid=$!
if ! wait_for 15 test -s "$tmp/display"; then
  echo "Xvfb did not start:"; cat "$tmp/xvfb.log"
  echo "0 passed, 1 failed"
  exit 1
fi
export DISPLAY=":$(head -n1 "$tmp/display")"

# A session bus of our own, so Qt neither autolaunches one nor uses the host's.
dbus-daemon --session --nofork --nopidfile --print-address=9 9>"$tmp/bus" 2>/dev/null &
bus_pid=$!
if wait_for 10 test -s "$tmp/bus"; then
  export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$tmp/bus")
fi

mkdir -p "$tmp/home" "$tmp/runtime" "$tmp/downloads"
chmod 700 "$tmp/runtime"
export HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/runtime" XDG_CONFIG_HOME="$tmp/home/.config" \
  XDG_CACHE_HOME="$tmp/home/.cache" XDG_DATA_HOME="$tmp/home/.local/share"
export SKELVAN_LOG=debug QT_QPA_PLATFORM=xcb LIBGL_ALWAYS_SOFTWARE=1 QTWEBENGINE_DISABLE_SANDBOX=1
export QTWEBENGINE_CHROMIUM_FLAGS="--no-sandbox --disable-gpu --disable-background-networking --disable-component-update --disable-sync --no-first-run"

# --- fatal start-up: the data folder would lie under a regular file --------
touch "$tmp/not-a-folder"
timeout 60 "$binary" --data-dir "$tmp/not-a-folder/data" --network loopback >"$tmp/fatal.out" 2>"$tmp/fatal.err"
rc=$?
if [ "$rc" -eq 101 ] && grep -q "Failed to initialize engine" "$tmp/fatal.err"; then
  pass "uncreatable data folder ends with 101 and the message on stderr"
else
  fail "uncreatable data folder: status $rc, stderr: $(head -c 500 "$tmp/fatal.err")"
fi

# --- normal start with close_to_tray off -----------------------------------
data="$tmp/data"
log="$data/logs/skelvan.log"
mkdir -p "$data"
cat >"$data/config.json" <<JSON
{"download_dir": "$tmp/downloads", "close_to_tray": false, "auto_start_seeding": true, "notify_on_finished": true}
JSON
echo "not really a torrent" >"$tmp/dropped.torrent"
SKELVAN_TEST_CLOSE_ON_FILE="$tmp/close-now" SKELVAN_TEST_DROP_FILE="$tmp/dropped.torrent" \
  "$binary" --data-dir "$data" --network loopback >"$tmp/app.out" 2>"$tmp/app.err" &
app_pid=$!

logged() { grep -q -- "$1" "$log" 2>/dev/null; }
alive() { kill -0 "$app_pid" 2>/dev/null; }
show_app_output() {
  echo "--- log"; tail -n 40 "$log" 2>/dev/null
  echo "--- stderr"; tail -n 20 "$tmp/app.err"
}

if wait_for 90 bash -c "grep -q 'Page is ready' '$log' 2>/dev/null || ! kill -0 $app_pid 2>/dev/null" \
  && logged "Page is ready"; then
  pass "the page told the bridge it is ready"
else
  fail "the page never told the bridge it is ready"
  show_app_output
fi

if alive; then
  # Not blank: the page paints many colours (text is anti-aliased).
  shot="$tmp/screen.png"
  colours() { import -display "$DISPLAY" -window root "$shot" 2>/dev/null && convert "$shot" -format %k info: 2>/dev/null; }
  painted() { local n; n=$(colours) && [ "${n:-0}" -gt 16 ]; }
  if wait_for 20 painted; then
    pass "the window is drawn ($(colours) colours)"
  else
    fail "the screen looks blank ($(colours) colours)"
  fi
  cp "$shot" "$(dirname "$binary")/desktop-smoke.png" 2>/dev/null || true

  if wait_for 20 bash -c "grep -q -e 'Page console: dragDrop drop' -e 'IPC preview_torrent' '$log'"; then
    pass "a file dropped on the window reaches the page"
  else
    fail "the dropped file did not reach the page"
    show_app_output
  fi

  magnet="magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567&dn=smoke"
  timeout 60 "$binary" --data-dir "$data" --network loopback "$magnet" >"$tmp/second.out" 2>"$tmp/second.err"
  rc=$?
  if [ "$rc" -eq 0 ] && wait_for 20 logged "Second start handed over 1 source(s)"; then
    pass "a second start hands its magnet link to the running instance and exits 0"
  else
    fail "second start: status $rc, stderr: $(head -c 500 "$tmp/second.err")"
    show_app_output
  fi

  if grep -q "Refused to" "$log"; then
    fail "the page's own content was refused: $(grep -m1 'Refused to' "$log")"
  else
    pass "the page loaded without content-policy refusals"
  fi

  touch "$tmp/close-now"
  if wait_for 30 bash -c "! kill -0 $app_pid 2>/dev/null"; then
    wait "$app_pid"
    rc=$?
    app_pid=""
    if [ "$rc" -eq 0 ]; then
      pass "closing the window with close_to_tray off exits 0"
    else
      fail "closing the window ended with status $rc"
      show_app_output
    fi
  else
    fail "closing the window did not end the process"
    show_app_output
  fi
else
  fail "the application ended early"
  show_app_output
fi

socket="${TMPDIR:-/tmp}/skelvan-$(printf '%s' "$data" | sha256sum | cut -c1-24)"
if [ -e "$socket" ]; then
  fail "the instance socket $socket is left behind after exit"
else
  pass "the instance socket is gone after exit"
fi

# --- close_to_tray on but no system tray (Xvfb has none): quit, not hide ---
data="$tmp/data-tray"
log="$data/logs/skelvan.log"
mkdir -p "$data"
cat >"$data/config.json" <<JSON
{"download_dir": "$tmp/downloads", "close_to_tray": true, "auto_start_seeding": true, "notify_on_finished": true}
JSON
touch "$tmp/close-now"
SKELVAN_TEST_CLOSE_ON_FILE="$tmp/close-now" "$binary" --data-dir "$data" --network loopback \
  >"$tmp/app.out" 2>"$tmp/app.err" &
app_pid=$!
if wait_for 90 bash -c "! kill -0 $app_pid 2>/dev/null"; then
  wait "$app_pid"
  rc=$?
  app_pid=""
  if [ "$rc" -eq 0 ] && logged "Close request: exiting"; then
    pass "without a system tray, closing the window quits even with close_to_tray on"
  else
    fail "close without a tray ended with status $rc"
    show_app_output
  fi
else
  fail "close without a tray did not end the process"
  show_app_output
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
