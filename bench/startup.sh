#!/usr/bin/env bash
# Start-up measurements of the real executable against a bare one-window WebKitGTK program
# (bench/startup/bare_window.cpp) loading the same built page, in the same run, under Xvfb:
#   - time from the start of the process to the first paint of the page in `main` (the
#     first screenshot of the window that is not one flat colour; polled every ~50 ms);
#   - memory of the native process (RSS and PSS) and of the whole process tree (PSS summed,
#     which counts shared pages once; RSS summed as well) once the page has settled.
# Several rounds; the median is printed. No pass/fail: the goals are read off the figures.
#   bash bench/startup.sh [rounds]      (BUILD_DIR selects the build folder, default build)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib/display.sh
ROOT="$PWD"
source scripts/lib/build-dir.sh
BUILD="$BUILD_DIR"
ROUNDS="${1:-5}"

if [ "${INSIDE_XVFB:-}" != 1 ]; then
  [ -x "$BUILD/quellmark" ] || { echo "build the program first (scripts/build)"; exit 1; }
  WORK="$(mktemp -d)"
  trap 'rm -rf "$WORK"' EXIT
  g++ -O2 -std=c++20 -o "$WORK/bare_window" bench/startup/bare_window.cpp \
    $(pkg-config --cflags --libs gtk+-3.0 webkit2gtk-4.1)
  export WORK ROUNDS BUILD
  bench_in_display "$ROUNDS"
fi

export WEBKIT_DISABLE_DMABUF_RENDERER=1
PAGE="$BUILD/src/webview/web-dist"
[ -f "$PAGE/index.html" ] || PAGE="$ROOT/app-config/placeholder"

now() { date +%s.%N; }
descendants() { local p; for p in $(ps -o pid= --ppid "$1"); do echo "$p"; descendants "$p"; done; }
kb() { awk -v k="$2" '$1 == k":" {print $2}' "/proc/$1/smaps_rollup" 2>/dev/null || echo 0; }

# Waits for a top-level window of <pid> with WM_WINDOW_ROLE <role> to paint; prints seconds.
first_paint() {
  local pid="$1" role="$2" t0="$3" id="" n
  for _ in $(seq 1 600); do
    if [ -z "$id" ]; then
      for w in $(xwininfo -root -children | awk '/^ +0x/ {print $1}'); do
        if xprop -id "$w" _NET_WM_PID WM_WINDOW_ROLE 2>/dev/null | grep -q "= $pid\$" &&
          xprop -id "$w" WM_WINDOW_ROLE 2>/dev/null | grep -q "= \"$role\"\$" &&
          xwininfo -id "$w" | grep -q IsViewable; then
          id="$w"
        fi
      done
    fi
    if [ -n "$id" ]; then
      n="$(import -window "$id" png:- 2>/dev/null | convert png:- -format %k info: 2>/dev/null || echo 0)"
      if [ "${n:-0}" -gt 4 ]; then
        echo "$(now) - $t0" | bc
        return 0
      fi
    fi
    sleep 0.03
  done
  echo "nan"
}

# One round of one program: "paint_s native_rss native_pss tree_rss tree_pss processes"
measure() {
  local kind="$1" home pid t0 paint all p rss=0 pss=0
  home="$(mktemp -d "$WORK/home.XXXX")"
  t0="$(now)"
  if [ "$kind" = app ]; then
    # A user past the first run: the main window opens on Today with the day's blocks.
    mkdir -p "$home/Library/Application Support/Quellmark"
    cp "$ROOT/bench/startup/today-config.json" "$home/Library/Application Support/Quellmark/config.json"
    HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home" "$BUILD/quellmark" >/dev/null 2>&1 &
    pid=$!
    paint="$(first_paint "$pid" main "$t0")"
  else
    HOME="$home" "$WORK/bare_window" "$PAGE" >/dev/null 2>&1 &
    pid=$!
    paint="$(first_paint "$pid" bare "$t0")"
  fi
  sleep 4  # let the pages settle (the companion views load too)
  all="$pid $(descendants "$pid")"
  for p in $all; do
    rss=$((rss + $(kb "$p" Rss)))
    pss=$((pss + $(kb "$p" Pss)))
  done
  echo "$paint $(kb "$pid" Rss) $(kb "$pid" Pss) $rss $pss $(echo $all | wc -w)"
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null || true
  sleep 0.5
}

median() { sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

declare -A results
for round in $(seq 1 "$ROUNDS"); do
  # Alternate the order so that warm caches favour neither.
  if ((round % 2)); then order="bare app"; else order="app bare"; fi
  for kind in $order; do
    results[$kind]+="$(measure "$kind")"$'\n'
  done
done

col() { printf '%s' "${results[$1]}" | awk -v c="$2" 'NF {print $c}' | median; }
printf '%-28s %12s %12s %8s\n' "median of $ROUNDS rounds" "quellmark" "bare window" "ratio"
row() {  # row <label> <column> <scale> <unit>
  local a b
  a="$(col app "$2")"
  b="$(col bare "$2")"
  printf '%-28s %10.2f%-2s %10.2f%-2s %8.2f\n' "$1" "$(echo "$a / $3" | bc -l)" "$4" "$(echo "$b / $3" | bc -l)" "$4" \
    "$(echo "$a / $b" | bc -l)"
}
row "first paint of main" 1 1 s
row "native process RSS" 2 1024 MB
row "native process PSS" 3 1024 MB
row "process tree RSS (sum)" 4 1024 MB
row "process tree PSS (sum)" 5 1024 MB
echo "processes in the tree: quellmark $(col app 6), bare $(col bare 6) (one web process shared by the four views)"
