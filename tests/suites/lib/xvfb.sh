# Runs a GUI suite in a display of its own. Sourced by the suite right after it has moved to
# the repository's root; `xvfb_enter NAME PROGRAM "$@"` then either returns (the suite was
# started with "--inside": it is in the display already) or checks that PROGRAM is built,
# runs the suite again with "--inside" under xvfb-run and a D-Bus session of its own, passes
# its output on without the display stack's chatter, and exits with the suite's status.

xvfb_enter() {
  local name="$1" program="$2" log rc
  shift 2
  [ "${1:-}" = "--inside" ] && return 0
  if [ ! -x "$program" ]; then
    echo "$name: $program is missing"
    echo "$name: 0 passed, 1 failed"
    exit 1
  fi
  log="${TMPDIR:-/tmp}/$name.$$.log"
  xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- bash "$0" --inside >"$log" 2>&1
  rc=$?
  grep -v -E "dbus-daemon|SpiRegistry|AT-SPI|Gtk-WARNING|libayatana|EGL|MESA" "$log"
  rm -f "$log"
  exit "$rc"
}
