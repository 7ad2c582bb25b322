#!/usr/bin/env bash
# A display that goes away under a running focus session, with the real executable and a
# temporary HOME:
#   - the server of the program's display is ended (SIGINT, SIGTERM) while a session runs, as
#     when a desktop's display server goes first at log-out: the program ends the session as a
#     stop does (its line logged with its focused time, its record removed), then exits,
#     leaving neither its tray icon's folder nor its socket;
#   - scripts/run without a display, Control+C in its terminal (SIGINT to its whole process
#     group) while a session runs: the program gets the signal and ends the session on a
#     display that stays until it has exited, and scripts/run exits with the program's status,
#     leaving nothing of its own running.
# Ends with "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/../.."
ROOT="$PWD"
source "$ROOT/scripts/lib/build-dir.sh"
BIN="$BUILD_DIR/quellmark"

source "$ROOT/tests/suites/lib/xvfb.sh"
xvfb_enter gui-display "$BIN" "$@"

source "$ROOT/tests/suites/lib/instance-home.sh"

# The session's line is in the log, with an end and at least one focused second.
logged_with_focus() { grep -qE '"project":"Thesis".*"end":[0-9]+,"focused_secs":[1-9][0-9]*,' "$DATA/sessions.jsonl"; }
# The folders of the tray icon of the instance <pid>, in the runtime folder of the HOME.
tray_folders() { compgen -G "$H/runtime/app.quellmark-$1-*"; }
has_tray_folder() { [ -n "$(tray_folders "$1")" ]; }
# Long enough for the watch loop to count focused seconds.
FOCUSED_WAIT=3

# --- The display's server ends under the session.
for signal in INT TERM; do
  make_home "lost-$signal"
  own_display "display-$signal"
  "${ON_OWN_DISPLAY[@]}" "${AS_USER[@]}" "$BIN" --start Thesis building >"$WORK/app-$signal.log" 2>&1 &
  APP_PID=$!
  check "SIG$signal to the display's server: a session runs first" wait_for 20 in_session
  check "  with its tray icon in a folder of its own" wait_for 10 has_tray_folder "$APP_PID"
  sleep "$FOCUSED_WAIT"
  kill "-$signal" "$OWN_DISPLAY_PID"
  pid="$APP_PID"
  await_end "$APP_PID"
  rc=$?
  APP_PID=""
  check "  the program ends, having lost its display" test "$rc" != 124 -a "$rc" != 0
  check "  its session is logged once, with its focused time" eval 'logged 1 && logged_with_focus'
  check "  and its record is gone" no_session
  check "  it leaves no tray icon folder" eval '! has_tray_folder "$pid"'
  check "  nor its socket" test ! -e "$SOCKET"
done

# --- scripts/run without a display, and Control+C in its terminal. The build is the suite's
# own, of the kind it was made (another kind would build everything again).
make_home run
mkdir -p "$WORK/run-tmp"
BUILD_TYPE="$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$BUILD_DIR/CMakeCache.txt")"
# A terminal's command starts with Control+C at its default, in a process group of its own
# that Control+C signals as a whole.
env -u DISPLAY -u WAYLAND_DISPLAY -u XAUTHORITY "${AS_USER[@]}" TMPDIR="$WORK/run-tmp" \
  BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" JOBS="${JOBS:-3}" \
  env --default-signal=INT setsid bash "$ROOT/scripts/run" --start Thesis building >"$WORK/run.log" 2>&1 &
APP_PID=$!
check "scripts/run without a display: the session runs" wait_for 180 in_session
sleep "$FOCUSED_WAIT"
kill -INT -- "-$APP_PID"
await_end "$APP_PID"
rc=$?
APP_PID=""
check "  Control+C: scripts/run exits with the program's status, 0" test "$rc" = 0
check "  the session is logged once, with its focused time" eval 'logged 1 && logged_with_focus'
check "  and its record is gone" no_session
check "  the program kept its display until it had exited" eval '! grep -q "lost its connection to the display" "$WORK/run.log"'
# What is found is shown, then ended: a failing check leaves none of it running.
nothing_left() {
  local pids
  pids="$(pgrep -f -- "$WORK/run")" || return 0
  ps -o pid=,args= -p "${pids//$'\n'/,}" | sed 's/^/     /'
  # shellcheck disable=SC2086  # one id a line
  kill $pids 2>/dev/null
  return 1
}
check "  nothing scripts/run started runs on (display, session bus)" nothing_left

echo "gui-display: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
