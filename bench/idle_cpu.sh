#!/usr/bin/env bash
# CPU use of the real executable at rest: started in the background under Xvfb with the
# distraction watch on and no session, left to settle, then measured over a window
# (60 s by default) from /proc: the native process's share of one core, each of its
# threads' share (where the time goes), and the web process's share for comparison.
# Goal: the native process at most 0.1 % of one core. No pass/fail: the figures are read off.
#   bash bench/idle_cpu.sh [seconds]      (BUILD_DIR selects the build folder, default build)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"
BUILD="$ROOT/${BUILD_DIR:-build}"
SECONDS_TO_MEASURE="${1:-60}"

if [ "${INSIDE_XVFB:-}" != 1 ]; then
  [ -x "$BUILD/quellmark" ] || { echo "build the program first (scripts/build)"; exit 1; }
  export INSIDE_XVFB=1 BUILD SECONDS_TO_MEASURE
  xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- bash "$0" "$SECONDS_TO_MEASURE" 2>&1 |
    grep -v -E "dbus-daemon|SpiRegistry|Gtk-WARNING|libayatana"
  exit "${PIPESTATUS[0]}"
fi

export WEBKIT_DISABLE_DMABUF_RENDERER=1
HOME_DIR="$(mktemp -d)"
trap 'kill "$PID" 2>/dev/null || true; rm -rf "$HOME_DIR"' EXIT
DATA="$HOME_DIR/Library/Application Support/Quellmark"
mkdir -p "$DATA"
cat >"$DATA/config.json" <<'EOF'
{"onboarded": true, "blocks_seeded": true, "watch": {"enabled": true, "tone": "straight"}}
EOF

HOME="$HOME_DIR" XDG_CONFIG_HOME="$HOME_DIR/.config" XDG_RUNTIME_DIR="$HOME_DIR" \
  "$BUILD/quellmark" --background >/dev/null 2>&1 &
PID=$!
sleep 10  # start-up and the pages' first loads

TCK="$(getconf CLK_TCK)"
# utime + stime of a /proc stat file (fields 14 and 15, counted after the command name).
ticks() { sed -E 's/^.*\) //' "$1" 2>/dev/null | awk '{print $12 + $13}'; }
descendants() { local p; for p in $(ps -o pid= --ppid "$1"); do echo "$p"; descendants "$p"; done; }

declare -A before
for t in /proc/$PID/task/*; do before[$t]="$(ticks "$t/stat")"; done
proc_before="$(ticks /proc/$PID/stat)"
kids="$(descendants "$PID")"
kids_before=0
for k in $kids; do kids_before=$((kids_before + $(ticks /proc/$k/stat))); done

sleep "$SECONDS_TO_MEASURE"

proc_after="$(ticks /proc/$PID/stat)"
kids_after=0
for k in $kids; do kids_after=$((kids_after + $(ticks /proc/$k/stat || echo 0))); done
pct() { echo "scale=3; 100 * $1 / $TCK / $SECONDS_TO_MEASURE" | bc; }

echo "native process over ${SECONDS_TO_MEASURE}s: $(pct $((proc_after - proc_before)))% of one core"
for t in /proc/$PID/task/*; do
  now="$(ticks "$t/stat")"
  used=$((now - ${before[$t]:-0}))
  [ "$used" -gt 0 ] && printf '  thread %-16s %s%%\n' "$(cat "$t/comm")" "$(pct "$used")"
done
echo "web and helper processes: $(pct $((kids_after - kids_before)))% of one core"
