#!/usr/bin/env bash
# CPU use of the real executable at rest: started in the background under Xvfb with the
# distraction watch on and no session, left to settle, then measured over a window
# (60 s by default) from /proc: the native process's share of one core, each of its
# threads' share (where the time goes), and the web process's share for comparison.
# Alongside, a bare thread that only sleeps half a second at a time (bench/idle/wake_floor.cpp)
# gives what one wake-up costs on this machine; the process's wake-ups times that is the part of
# its figure that is waking alone, whatever the work done.
# Goal: the native process at most 0.1 % of one core. No pass/fail: the figures are read off.
#   bash bench/idle_cpu.sh [seconds]      (BUILD_DIR selects the build folder, default build)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib/display.sh
ROOT="$PWD"
source scripts/lib/build-dir.sh
BUILD="$BUILD_DIR"
SECONDS_TO_MEASURE="${1:-60}"

if [ "${INSIDE_XVFB:-}" != 1 ]; then
  [ -x "$BUILD/quellmark" ] || { echo "build the program first (scripts/build)"; exit 1; }
  WORK="$(mktemp -d)"
  trap 'rm -rf "$WORK"' EXIT
  g++ -O2 -std=c++20 -o "$WORK/wake_floor" bench/idle/wake_floor.cpp
  export BUILD SECONDS_TO_MEASURE WORK
  bench_in_display "$SECONDS_TO_MEASURE"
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

# Run time in nanoseconds from schedstat (the tick counts of /proc/<pid>/stat are too coarse:
# at rest a thread uses a few 10 ms ticks a minute) and wake-ups (context switches) per thread.
run_ns() { awk '{print $1}' "$1/schedstat" 2>/dev/null || echo 0; }
wakeups() { awk '/^(non)?voluntary_ctxt_switches/ {n += $2} END {print n + 0}' "$1/status" 2>/dev/null || echo 0; }
descendants() { local p; for p in $(ps -o pid= --ppid "$1"); do echo "$p"; descendants "$p"; done; }

declare -A before woke
for t in /proc/$PID/task/*; do before[$t]="$(run_ns "$t")"; woke[$t]="$(wakeups "$t")"; done
kids="$(descendants "$PID")"
# Per thread, as threads of the web processes come and go: one that ends in the window takes
# its time with it (a little too low), and one that starts counts from zero.
declare -A kid_before
for k in $kids; do for t in /proc/$k/task/*; do kid_before[$t]="$(run_ns "$t")"; done; done

"$WORK/wake_floor" "$SECONDS_TO_MEASURE" >"$HOME_DIR/floor" &
sleep "$SECONDS_TO_MEASURE"
wait $!

kids_used=0
for k in $kids; do
  for t in /proc/$k/task/*; do kids_used=$((kids_used + $(run_ns "$t") - ${kid_before[$t]:-0})); done
done
pct() { echo "scale=3; $1 / 10000000 / $SECONDS_TO_MEASURE" | bc; }

total=0
all_woken=0
lines=""
for t in /proc/$PID/task/*; do
  used=$(($(run_ns "$t") - ${before[$t]:-0}))
  total=$((total + used))
  woken=$(($(wakeups "$t") - ${woke[$t]:-0}))
  all_woken=$((all_woken + woken))
  [ "$used" -gt 0 ] && lines+="$(printf '  thread %-16s %6s%%  %5d wake-ups' "$(cat "$t/comm")" "$(pct "$used")" "$woken")"$'\n'
done
echo "native process over ${SECONDS_TO_MEASURE}s: $(pct "$total")% of one core"
printf '%s' "$lines"
floor_us="$(cat "$HOME_DIR/floor")"
echo "one wake-up of a thread that does nothing: ${floor_us} us; the process's ${all_woken} wake-ups alone:" \
  "$(echo "scale=3; $all_woken * $floor_us / 10000 / $SECONDS_TO_MEASURE" | bc)% of one core"
echo "web and helper processes: $(pct "$kids_used")% of one core"
