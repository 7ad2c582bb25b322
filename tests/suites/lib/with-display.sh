#!/usr/bin/env bash
# Usage: with-display.sh COMMAND [ARG...]
# Runs COMMAND on a virtual X display of its own (scripts/lib/virtual-display.sh), ends the
# display after it, and exits with COMMAND's status (1 when the display could not be made).
# The server stays in this script's process group, so that a suite's time limit, which ends
# the group, ends it too.
set -u
work="$(mktemp -d "${TMPDIR:-/tmp}/quellmark-display.XXXXXX")" || exit 1
source "$(dirname "${BASH_SOURCE[0]}")/../../../scripts/lib/virtual-display.sh"
end_display() {
  display_stop
  rm -rf "$work"
}
trap end_display EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

display_start "$work" || exit 1
# The programs on the display (the settings client GTK loads among them) keep their sockets and
# runtime files in the runtime folder, else in the user's home: a private one that goes with the
# display. (The services a session bus starts get folders of their own: with-bus.sh.)
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR" || exit 1
"$@"
