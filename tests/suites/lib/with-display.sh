#!/usr/bin/env bash
# Usage: with-display.sh COMMAND [ARG...]
# Runs COMMAND on a virtual X display of its own (Xvfb, one 1920x1080x24 screen, a cookie of its
# own in XAUTHORITY), ends the display after it, and exits with COMMAND's status (1 when the
# display could not be made).
#
# The server does not reset when its last client leaves: a reset drops every connection still
# being set up, so a program opening the display while a query (xwininfo, xprop) ends found "no
# display" whenever no other client held the server up, as at a suite's first launch; under
# load that window is wide. The server also numbers the display itself and writes the number
# only once it accepts connections: no other server can take the number between a choice and
# the start, and COMMAND's first client never comes before the server is listening.
set -u
work="$(mktemp -d "${TMPDIR:-/tmp}/quellmark-display.XXXXXX")" || exit 1
server=""
end_display() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
  fi
  rm -rf "$work"
}
trap end_display EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# The server takes every cookie of its authority file, whatever display an entry names; the
# clients look theirs up under the display's number, added once it is known.
cookie="$(mcookie)"
export XAUTHORITY="$work/Xauthority"
touch "$XAUTHORITY"
xauth -q -f "$XAUTHORITY" add :0 . "$cookie" || exit 1
mkfifo "$work/number"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset -auth "$XAUTHORITY" \
  3>"$work/number" </dev/null >"$work/server.log" 2>&1 &
server=$!
# The read ends with the number, or empty when the server ended without writing one.
number=""
read -r number <"$work/number"
if ! [[ "$number" =~ ^[0-9]+$ ]]; then
  echo "with-display: the X server did not start:" >&2
  sed 's/^/  /' "$work/server.log" >&2
  exit 1
fi
xauth -q -f "$XAUTHORITY" add ":$number" . "$cookie" || exit 1
export DISPLAY=":$number"
# The display stack's helpers (the accessibility bus a session bus starts) keep their sockets in
# the runtime folder, else in the user's home: a private one that goes with the display.
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR" || exit 1
"$@"
