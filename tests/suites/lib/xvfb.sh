# Runs a GUI suite in a display of its own. Sourced by the suite right after it has moved to
# the repository's root; `xvfb_enter NAME PROGRAM "$@"` then either returns (the suite was
# started with "--inside": it is in the display already) or checks that PROGRAM is built,
# runs the suite again with "--inside" on a virtual display of its own (with-display.sh) and a
# D-Bus session of its own (with-bus.sh: its services keep out of the user's home), passes its
# output on without the display stack's chatter, and exits with the suite's status. The suite
# has GUI_SUITE_SECONDS (default 600) to end.
GUI_SUITE_SECONDS="${GUI_SUITE_SECONDS:-600}"

xvfb_enter() {
  local name="$1" program="$2" log rc lib
  lib="$(dirname "${BASH_SOURCE[0]}")"
  shift 2
  [ "${1:-}" = "--inside" ] && return 0
  if [ ! -x "$program" ]; then
    echo "$name: $program is missing"
    echo "$name: 0 passed, 1 failed"
    exit 1
  fi
  if ! log="$(mktemp "${TMPDIR:-/tmp}/$name.XXXXXX")"; then
    echo "$name: 0 passed, 1 failed"
    exit 1
  fi
  # A suite that hangs is ended with everything it started (one process group), its output so
  # far is shown, and it counts as failed.
  timeout -k 10 "$GUI_SUITE_SECONDS" \
    bash "$lib/with-display.sh" bash "$lib/with-bus.sh" bash "$0" --inside </dev/null >"$log" 2>&1
  rc=$?
  # The display ends with the suite: a helper of the session bus still connected to it then says
  # so in three lines.
  grep -v -E "dbus-daemon|SpiRegistry|AT-SPI|Gtk-WARNING|libayatana|EGL|MESA|^X connection to :[0-9]+ broken|^XIO: +fatal IO error|^ +after [0-9]+ requests \([0-9]+ known processed\)" "$log"
  rm -f "$log"
  if [ "$rc" = 124 ] || [ "$rc" = 137 ]; then
    echo "FAIL $name did not end within $GUI_SUITE_SECONDS s"
    echo "$name: 0 passed, 1 failed"
    exit 1
  fi
  exit "$rc"
}
