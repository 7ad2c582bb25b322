# shellcheck shell=bash
# A virtual X display (Xvfb, one 1920x1080x24 screen, a cookie of its own in XAUTHORITY) for a
# program that has no display. Sourced by scripts/run and tests/suites/lib/with-display.sh.
#
#   display_start DIR [PREFIX...]  starts the server, its files in DIR, its command line after
#                   PREFIX (`setsid` puts it in a session of its own, away from the terminal's
#                   Control+C); exports DISPLAY and XAUTHORITY, sets DISPLAY_PID; says why on the
#                   standard error and fails when the server did not start
#   display_stop    ends the server and waits for it; safe to call twice
#
# The server does not reset when its last client leaves: a reset drops every connection still
# being set up, so a program opening the display while a query (xwininfo, xprop) ends found "no
# display" whenever no other client held the server up, as at a suite's first launch; under
# load that window is wide. The server also numbers the display itself and writes the number
# only once it accepts connections: no other server can take the number between a choice and
# the start, and the first client never comes before the server is listening.
DISPLAY_PID=""

display_start() {
  local dir="$1" cookie number=""
  shift
  # The server takes every cookie of its authority file, whatever display an entry names; the
  # clients look theirs up under the display's number, added once it is known.
  cookie="$(mcookie)"
  export XAUTHORITY="$dir/Xauthority"
  touch "$XAUTHORITY"
  xauth -q -f "$XAUTHORITY" add :0 . "$cookie" || return 1
  mkfifo "$dir/number" || return 1
  "$@" Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset -auth "$XAUTHORITY" \
    3>"$dir/number" </dev/null >"$dir/server.log" 2>&1 &
  DISPLAY_PID=$!
  # The read ends with the number, or empty when the server ended without writing one.
  read -r number <"$dir/number"
  if ! [[ "$number" =~ ^[0-9]+$ ]]; then
    echo "the X server did not start:" >&2
    sed 's/^/  /' "$dir/server.log" >&2
    display_stop
    return 1
  fi
  xauth -q -f "$XAUTHORITY" add ":$number" . "$cookie" || return 1
  export DISPLAY=":$number"
}

display_stop() {
  [ -n "$DISPLAY_PID" ] || return 0
  kill "$DISPLAY_PID" 2>/dev/null
  wait "$DISPLAY_PID" 2>/dev/null
  DISPLAY_PID=""
}
