#!/usr/bin/env bash
# The command line of the real executable under Xvfb, with a temporary HOME and a running
# instance in the background:
#   - "quellmark --start Thesis building" starts a session in the running instance and
#     "quellmark --end" ends it; both second launches exit 0 and open no window;
#   - the stop shortcut (Control+Alt+Super+E, pressed with xdotool) ends a running session;
#   - "--start" given to a first launch starts the session and shows its floating timer;
#   - none of it makes GTK or GLib print a critical or a warning.
# Ends with "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/../.."
ROOT="$PWD"
BIN="$ROOT/${BUILD_DIR:-build}/quellmark"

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
check "Control+Alt+Super+E ends it" wait_for 10 logged 2
check "the instance still runs" kill -0 "$APP_PID"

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

# Starting and ending (each rebuilds the tray's menu and arranges or takes away the session's
# windows) made GTK and GLib say nothing.
check "no GTK or GLib critical or warning from either instance" \
  no_glib_complaints "$WORK/app.log" "$WORK/app2.log" "$WORK/second.log"

echo "gui-cli: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
