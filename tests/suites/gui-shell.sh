#!/usr/bin/env bash
# GUI smoke test of the real executable under Xvfb, with a temporary HOME:
#   - the four declared windows exist (found by their role), only `main` is mapped, at 880x620,
#     and a screenshot of it shows the page;
#   - with "--background" nothing is mapped;
#   - a second launch hands over and exits 0 while the first keeps running (and, when the
#     first started in the background, brings its main window up);
#   - the page bridge answers, fails, refuses and delivers events in real web views;
#   - GTK and GLib print no critical or warning.
# Everything it makes stays in a work folder of its own and goes with it.
# GUI_SHOT_DIR, when set, is a folder that keeps the screenshot of the main window.
# Ends with "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/../.."
ROOT="$PWD"
source "$ROOT/scripts/lib/build-dir.sh"
BIN="$BUILD_DIR/quellmark"

source "$ROOT/tests/suites/lib/xvfb.sh"
xvfb_enter gui-shell "$BIN" "$@"

export WEBKIT_DISABLE_DMABUF_RENDERER=1
WORK="$(mktemp -d)"
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do end_program "$p" >/dev/null; done
  rm -rf "$WORK"
}
trap cleanup EXIT

source "$ROOT/tests/webview_gtk/x11_checks.bash"
source "$ROOT/tests/suites/lib/instance-dir.sh"

# A fresh home for each instance (under the folder given, made in the work folder).
new_home() {
  local h
  mkdir -p "$WORK/${1:-.}"
  h="$(mktemp -d "$WORK/${1:-.}/home.XXXX")"
  mkdir -p "$h/runtime"
  chmod 700 "$h/runtime"
  echo "$h"
}

start_app() {  # start_app <home> <args...>; sets APP_PID
  local h="$1"
  shift
  HOME="$h" XDG_CONFIG_HOME="$h/.config" XDG_RUNTIME_DIR="$h/runtime" "$BIN" "$@" >"$h/out.log" 2>&1 &
  APP_PID=$!
  PIDS+=("$APP_PID")
}

size_of() { xwininfo -id "$1" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}'; }

wait_windows() {  # wait_windows <pid> <home>: until all four roles exist (60 s at most)
  local pid="$1" i role all
  for i in $(seq 1 300); do
    all=1
    for role in main banner card timer; do
      [ -n "$(window_of "$pid" "$role")" ] || all=0
    done
    [ "$all" = 1 ] && return 0
    sleep 0.2
  done
  for role in main banner card timer; do echo "     $role: $(window_of "$pid" "$role")"; done
  ps -o pid=,stat=,etime=,args= -p "$pid" | sed 's/^/     /'
  tail -n 20 "$2/out.log" | sed 's/^/     /'
  return 1
}

# 1. A plain start.
# The first instance's home lies deep enough that its socket's path is too long for a socket
# address, as under a long HOME or TMPDIR: the launches and clients below reach it all the same.
H1="$(new_home "$(printf 'deep-folder/%.0s' {1..9})")"
start_app "$H1"
A="$APP_PID"
check "the four declared windows exist" wait_windows "$A" "$H1"
MAIN="$(window_of "$A" main)"
check "main is mapped" mapped "$MAIN"
for role in banner card timer; do
  check "$role is hidden" unmapped "$(window_of "$A" "$role")"
done
check "main is 880x620" test "$(size_of "$MAIN")" = "880x620"
mode_of() { stat -c %a "$1" 2>/dev/null; }
DATA="$H1/Library/Application Support/Quellmark"
check "a first launch makes the data folder owner-only (700)" test "$(mode_of "$DATA")" = 700
INSTANCE="$(instance_dir_of "$DATA")"
check "and its instance folder owner-only (700)" test "$(mode_of "$INSTANCE")" = 700
check "main shows the page (screenshot)" wait_for 20 painted "$MAIN" "$WORK/main.png"
[ -n "${GUI_SHOT_DIR:-}" ] && [ -f "$WORK/main.png" ] && cp "$WORK/main.png" "$GUI_SHOT_DIR/quellmark-gui-main.png"

# 2. A second launch hands over and ends; the first keeps running. Three connections that
# never say anything are held open on the instance socket meanwhile: the holder writes "3" to
# $WORK/held once all three are connected. A holder that could not connect fails the check.
# It connects from the socket's folder by the socket's name: the whole path, under a long
# TMPDIR, is too long for a socket address.
python3 - "$INSTANCE/instance.sock" "$WORK/held" 2>"$WORK/holder.err" <<'PY' &
import os, socket, sys, time
folder, name = os.path.split(sys.argv[1])
os.chdir(folder)
held = []
for _ in range(3):
    s = socket.socket(socket.AF_UNIX)
    s.connect(name)
    held.append(s)
with open(sys.argv[2], "w") as f:
    f.write(str(len(held)))
time.sleep(30)
PY
HOLDER=$!
PIDS+=("$HOLDER")
holding() { [ "$(cat "$WORK/held" 2>/dev/null)" = 3 ] && kill -0 "$HOLDER" 2>/dev/null; }
second_launch_while_held() {
  if ! wait_for 5 holding; then
    echo "     no client holds the socket:"
    sed 's/^/     /' "$WORK/holder.err"
    return 1
  fi
  HOME="$H1" XDG_CONFIG_HOME="$H1/.config" XDG_RUNTIME_DIR="$H1/runtime" timeout 10 "$BIN" >/dev/null 2>&1 ||
    return 1
  holding  # and they were held all along
}
BEFORE="$(xwininfo -root -children | grep -c '"Quellmark"')"
socket_path_too_long() { [ "${#1}" -gt 107 ]; }
check "the first instance's socket has a path too long for a socket address" \
  socket_path_too_long "$INSTANCE/instance.sock"
check "a second launch exits 0 while silent clients hold the socket" second_launch_while_held
end_program "$HOLDER" >/dev/null
check "the first instance keeps running" kill -0 "$A"
check "the second launch built no window" test "$(xwininfo -root -children | grep -c '"Quellmark"')" = "$BEFORE"

# 3. "--background": nothing mapped; a second launch then brings the main window up.
H2="$(new_home)"
start_app "$H2" --background
B="$APP_PID"
check "background start: windows exist" wait_windows "$B" "$H2"
sleep 2
none_mapped() {
  local role
  for role in main banner card timer; do mapped "$(window_of "$B" "$role")" && return 1; done
  return 0
}
check "background start: nothing is mapped" none_mapped
HOME="$H2" XDG_CONFIG_HOME="$H2/.config" XDG_RUNTIME_DIR="$H2/runtime" timeout 10 "$BIN" --background >/dev/null 2>&1
check "second launch of a background instance exits 0" test "$?" = 0
wait_mapped() {
  local i
  for i in $(seq 1 50); do mapped "$(window_of "$B" main)" && return 0; sleep 0.2; done
  return 1
}
check "the hand-over brings the main window up" wait_mapped

# 4. The bridge in the real shell (commands, replies from workers, failures, capability, events).
GTK_TEST="$BUILD_DIR/tests/webview_gtk/test_webview_gtk"
# The test program gets a HOME of its own, which it must leave as it found it: what GTK and
# WebKit store goes to a temporary folder of the program's own.
GTK_HOME="$WORK/gtk-home"
mkdir -p "$GTK_HOME"
bridge_round_trip() {  # prints what failed
  env -u XDG_CACHE_HOME -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_STATE_HOME HOME="$GTK_HOME" \
    timeout -k 5 300 "$GTK_TEST" --gtest_brief=1 >"$WORK/bridge.log" 2>&1 && ! grep -q SKIPPED "$WORK/bridge.log" &&
    return 0
  if grep -q -a -E "Failure|FAILED|SKIPPED" "$WORK/bridge.log"; then
    grep -a -E -A6 "Failure|FAILED|SKIPPED" "$WORK/bridge.log" | head -30 | sed 's/^/     /'
  else  # it ran out of time
    tail -n 5 "$WORK/bridge.log" | sed 's/^/     /'
  fi
  return 1
}
if [ -x "$GTK_TEST" ]; then
  check "page bridge round trip in WebKit" bridge_round_trip
  home_untouched() {
    [ -z "$(ls -A "$GTK_HOME")" ] && return 0
    (cd "$GTK_HOME" && find . -maxdepth 3) | head -10 | sed 's/^/     /'
    return 1
  }
  check "  writing nothing in its HOME" home_untouched
fi

# 5. Without a display the shell cannot be built: the start-up's fatal text and status 101.
no_display() {
  local h out
  h="$(new_home)"
  out="$(env -u DISPLAY -u WAYLAND_DISPLAY HOME="$h" XDG_RUNTIME_DIR="$h/runtime" timeout 30 "$BIN" 2>&1 >/dev/null)"
  local rc=$?
  [ "$rc" = 101 ] && [ "$out" = "error while building Quellmark: cannot open the display" ]
}
check "no display: 'error while building Quellmark', status 101" no_display

# 6. Both still run; a termination signal then ends one in order.
check "both instances alive at the end" kill -0 "$A" "$B"
# A termination signal is an exit request: the loop ends and the process exits 0.
end_program "$A"
check "SIGTERM ends the first instance with status 0" test "$?" = 0
check "no GTK or GLib critical or warning from the instances" no_glib_complaints "$WORK"/home.*/out.log

echo "gui-shell: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
