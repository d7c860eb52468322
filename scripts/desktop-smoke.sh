#!/usr/bin/env bash
# Smoke test of the desktop window under a private Xvfb display and D-Bus:
# the page tells the bridge it is ready, the window is drawn, a file
# dropped on it reaches the page, a second start hands its magnet link to the
# running instance, closing the window with close_to_tray off exits 0, an
# uncreatable data folder ends with status 101 and a message, and the
# window's stream server serves a byte range of a torrent from a loopback
# seeder to its token and right Host only.
# The stream check needs skelvan_test_swarm next to BINARY (debug tree).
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
swarm_pid=""
cleanup() {
  for pid in $app_pid $swarm_pid $bus_pid $xvfb_pid; do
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

# --- the stream server: a byte range for its token and Host, nothing else --
# A torrent from a loopback seeder is added through a headless run on the
# same data folder; the window restores it, and the test hook hands over
# the stream server's address (token included) in an owner-only file.
stream_check() {
  local swarm_bin swarm_json torrent content name headless_out url port token id base code
  swarm_bin="$(dirname "$binary")/skelvan_test_swarm"
  if [ ! -x "$swarm_bin" ]; then
    fail "stream server: $swarm_bin is missing (build the debug tree with tests)"
    return
  fi
  "$swarm_bin" --dir "$tmp/swarm" >"$tmp/swarm.out" 2>"$tmp/swarm.err" &
  swarm_pid=$!
  if ! wait_for 120 test -s "$tmp/swarm.out"; then
    fail "stream server: the loopback swarm did not start: $(head -c 500 "$tmp/swarm.err")"
    return
  fi
  swarm_json=$(head -n1 "$tmp/swarm.out")
  torrent=$(jq -r '.torrents.single.torrent_file' <<<"$swarm_json")
  name=$(jq -r '.torrents.single.name' <<<"$swarm_json")
  content="$(jq -r '.torrents.single.content_dir' <<<"$swarm_json")/$name"

  data="$tmp/data-stream"
  log="$data/logs/skelvan.log"
  mkdir -p "$data"
  cat >"$data/config.json" <<JSON
{"download_dir": "$tmp/downloads", "close_to_tray": false, "auto_start_seeding": true, "notify_on_finished": true}
JSON
  "$binary" --headless --network loopback --data-dir "$data" >"$tmp/headless.out" 2>"$tmp/headless.err" &
  app_pid=$!
  if ! wait_for 60 grep -q "^Skelvan web interface: " "$tmp/headless.out"; then
    fail "stream server: the headless run did not start: $(head -c 500 "$tmp/headless.err")"
    return
  fi
  url=$(grep -m1 "^Skelvan web interface: " "$tmp/headless.out" | cut -d' ' -f4)
  port=$(sed -E 's|^http://127\.0\.0\.1:([0-9]+)/.*|\1|' <<<"$url")
  token=${url##*token=}
  id=$(curl -s --max-time 30 -H "Authorization: Bearer $token" -H "Content-Type: application/json" \
    --data "$(jq -cn --arg s "$torrent" '{source: $s}')" "http://127.0.0.1:$port/api/invoke/add_torrent" | jq -r '.ok')
  kill -TERM "$app_pid" 2>/dev/null
  wait "$app_pid"
  app_pid=""
  if ! [[ "$id" =~ ^[0-9]+$ ]]; then
    fail "stream server: the headless run did not add the torrent"
    return
  fi

  rm -f "$tmp/close-now"
  SKELVAN_TEST_STREAM_FILE="$tmp/stream-address" SKELVAN_TEST_CLOSE_ON_FILE="$tmp/close-now" \
    "$binary" --data-dir "$data" --network loopback >"$tmp/app.out" 2>"$tmp/app.err" &
  app_pid=$!
  if ! wait_for 90 test -s "$tmp/stream-address"; then
    fail "stream server: no address from the window"
    show_app_output
    return
  fi
  if [ "$(stat -c %a "$tmp/stream-address")" != 600 ]; then
    fail "stream server: the address file is readable by others ($(stat -c %a "$tmp/stream-address"))"
  fi
  base=$(cat "$tmp/stream-address")
  port=$(sed -E 's|^http://127\.0\.0\.1:([0-9]+)/.*|\1|' <<<"$base")
  local path="stream/$id/0/$name"

  # Bytes 1000-70999 cross several 16 KiB pieces; they come once downloaded.
  code=$(curl -s --max-time 90 -o "$tmp/range.bin" -w '%{http_code}' -r 1000-70999 "$base/$path")
  tail -c +1001 "$content" | head -c 70000 >"$tmp/range.want"
  if [ "$code" = 206 ] && cmp -s "$tmp/range.bin" "$tmp/range.want"; then
    pass "the desktop stream server answers a byte range with 206 and the file's bytes"
  else
    fail "stream server: range answered $code with $(stat -c %s "$tmp/range.bin" 2>/dev/null || echo no) bytes"
    show_app_output
  fi

  local no_token wrong_host
  no_token=$(curl -s --max-time 30 -o "$tmp/no-token.bin" -w '%{http_code}' -r 1000-70999 "http://127.0.0.1:$port/$path")
  wrong_host=$(curl -s --max-time 30 -o "$tmp/wrong-host.bin" -w '%{http_code}' -r 1000-70999 \
    -H "Host: media.example:$port" "$base/$path")
  if [[ "$no_token" =~ ^4 && "$wrong_host" =~ ^4 ]] && ! cmp -s "$tmp/no-token.bin" "$tmp/range.want" \
    && ! cmp -s "$tmp/wrong-host.bin" "$tmp/range.want"; then
    pass "the stream server refuses the path without its token ($no_token) and a wrong Host ($wrong_host)"
  else
    fail "stream server: without the token $no_token, wrong Host $wrong_host"
  fi

  touch "$tmp/close-now"
  if wait_for 30 bash -c "! kill -0 $app_pid 2>/dev/null"; then
    wait "$app_pid"
    app_pid=""
  fi
}
stream_check

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
