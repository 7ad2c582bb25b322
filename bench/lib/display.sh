# Sourced by the bench scripts that run the real program: `bench_in_display ARGS...` runs the
# calling script again, with ARGS, in a display of its own with a D-Bus session, passes its
# output on without the display stack's chatter and exits with its status. The script tells
# the two runs apart by INSIDE_XVFB (1 inside); what it exports before the call goes along.

bench_in_display() {
  export INSIDE_XVFB=1
  xvfb-run -a -s "-screen 0 1920x1080x24" bash tests/suites/lib/with-bus.sh bash "$0" "$@" 2>&1 |
    grep -v -E "dbus-daemon|SpiRegistry|Gtk-WARNING|libayatana"
  exit "${PIPESTATUS[0]}"
}
