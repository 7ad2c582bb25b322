#!/usr/bin/env bash
# The command line of the real executable under Xvfb, with a temporary HOME and a running
# instance in the background:
#   - "quellmark --start Thesis building" starts a session in the running instance and
#     "quellmark --end" ends it; both second launches exit 0 and open no window;
#   - the stop shortcut (Control+Alt+Super+E, pressed with xdotool) ends a running session;
#   - sessions started by launches right after one another are logged each with a start of its own;
#   - "--start" given to a first launch starts the session and shows its floating timer;
#   - a blank project name ("", "   ") is refused by the launch it is given to, first or
#     later, with a sentence and a non-zero exit; nothing starts;
#   - none of it makes GTK or GLib print a critical or a warning.
# Ends with "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/../.."
ROOT="$PWD"
source "$ROOT/scripts/lib/build-dir.sh"
BIN="$BUILD_DIR/quellmark"

source "$ROOT/tests/suites/lib/xvfb.sh"
xvfb_enter gui-cli "$BIN" "$@"

source "$ROOT/tests/suites/lib/instance-home.sh"
make_home home

"${AS_USER[@]}" "$BIN" --background >"$WORK/app.log" 2>&1 &
APP_PID=$!
has_main() { [ -n "$(window_of "$APP_PID" main)" ]; }
check "the instance starts" wait_for 20 has_main
main_hidden() { local id; id="$(window_of "$APP_PID" main)"; [ -n "$id" ] && ! mapped "$id"; }

second() { timeout 10 "${AS_USER[@]}" "$BIN" "$@" >>"$WORK/second.log" 2>&1; }
second --start Thesis building
check "--start exits 0" test "$?" = 0
check "the running instance starts the session" wait_for 10 in_session
grep -q '"project":"Thesis","mode":"building"' "$DATA/session.json"
check "on the project, in building mode" test "$?" = 0

second --end
check "--end exits 0" test "$?" = 0
check "the session ends with one log line" wait_for 10 logged 1
check "and its record is gone" no_session
check "the instance runs on" kill -0 "$APP_PID"
check "neither launch opened a window" main_hidden

# A blank project name is refused by the launch it was given to, which says why and exits
# non-zero, handing nothing over. Launches are acted on in the order they came: had one been
# handed over, the start after them would find its session (and end it, or be dropped).
blank_refused() {  # blank_refused <name> <mode>: a launch "--start <name> <mode>"
  local rc
  timeout 10 "${AS_USER[@]}" "$BIN" --start "$1" "$2" >"$WORK/blank.out" 2>"$WORK/blank.err"
  rc=$?
  [ "$rc" != 0 ] && [ "$rc" != 124 ] && grep -q "name of a project" "$WORK/blank.err"
}
check '--start "" building to a running instance is refused with a sentence and exit non-zero' blank_refused "" building
check '--start "   " studying likewise' blank_refused "   " studying
second --start Thesis planning
check "  the running instance started nothing: the next start runs alone" \
  wait_for 10 eval 'in_session && grep -q "\"project\":\"Thesis\",\"mode\":\"planning\"" "$DATA/session.json"'
second --end
check "  and is the one session logged" wait_for 10 logged 2

# A hand-over is quick because it never loads the window system or the web view: the
# loader's own account of the files it opened for a later launch names none of them.
LD_DEBUG=files LD_DEBUG_OUTPUT="$WORK/loaded" second --end
lean() { ls "$WORK"/loaded.* >/dev/null 2>&1 && ! grep -qE "file=lib(gtk|gdk|webkit|javascriptcore)" "$WORK"/loaded.*; }
check "a later launch hands over without loading GTK or WebKit" lean

# The stop shortcut, pressed on the X server.
second --start Thesis studying
check "another session starts" wait_for 10 in_session
sleep 0.5
xdotool key --clearmodifiers ctrl+alt+super+e
check "Control+Alt+Super+E ends it" wait_for 10 logged 3
check "the instance still runs" kill -0 "$APP_PID"

# Launches right after one another, most of them within one second: each session has a start of
# its own (the number its reports go by), however quickly the next one took its place.
second --start Alpha building
second --start Beta building
second --start Gamma planning
second --end
check "sessions started one right after another are logged each with a start of its own" \
  wait_for 10 eval 'logged 6 && [ "$(tail -n 3 "$DATA/sessions.jsonl" | grep -o "\"start\":[0-9]*" | sort -u | wc -l)" = 3 ]'

# "--start" given to the first launch: the session starts during start-up, and its floating
# timer shows the clock although the companion windows are made only after the main one.
end_program "$APP_PID" >/dev/null
"${AS_USER[@]}" "$BIN" --start Thesis building >"$WORK/app2.log" 2>&1 &
APP_PID=$!
check "a first launch with --start starts the session" wait_for 20 in_session
TIMER="$(await_window 20 "$APP_PID" timer)"
check "  and shows the floating timer" wait_for 10 mapped "$TIMER"
check "  whose page is painted (screenshot)" wait_for 20 painted "$TIMER" "$WORK/timer.png"
check "  and no main window" eval '! mapped "$(window_of "$APP_PID" main)"'
second --end
check "--end ends it and takes the timer away" wait_for 10 unmapped "$TIMER"

end_program "$APP_PID" >/dev/null
APP_PID=""

# A blank project name given to a first launch: it says why and exits non-zero, and no
# instance runs on; nothing starts.
make_home blank
check 'a first launch with --start "   " studying is refused with a sentence and exit non-zero' blank_refused "   " studying
check "  it started nothing" eval 'no_session && logged 0'

# Starting and ending (each rebuilds the tray's menu and arranges or takes away the session's
# windows) made GTK and GLib say nothing.
check "no GTK or GLib critical or warning from either instance" \
  no_glib_complaints "$WORK/app.log" "$WORK/app2.log" "$WORK/second.log"

echo "gui-cli: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
