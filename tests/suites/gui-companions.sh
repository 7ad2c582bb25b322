#!/usr/bin/env bash
# The card and banner windows on the real GTK shell under Xvfb (1920x1080, no window manager):
#   - a card shown from a worker thread maps the `card` window centred on the screen and focused, and the page
#     in it receives the card and shows it (screenshot);
#   - a banner maps the `banner` window at its place (centred across, 40 below the top) without taking the
#     focus, and unmaps it when its time is up on the program's clock, leaving the card up;
#   - the floating timer goes to the bottom right of the screen without the focus, and away again;
#   - none of it makes GTK or GLib print a critical or a warning.
# Everything it makes stays in a work folder of its own and goes with it. GUI_SHOT_DIR, when set, is
# a folder that keeps the screenshots of the card and the banner.
# Ends with "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/../.."
ROOT="$PWD"
source "$ROOT/scripts/lib/build-dir.sh"
BIN="$BUILD_DIR/tests/companions/companions-gui"

source "$ROOT/tests/suites/lib/xvfb.sh"
xvfb_enter gui-companions "$BIN" "$@"

export WEBKIT_DISABLE_DMABUF_RENDERER=1
WORK="$(mktemp -d)"
mkdir -p "$WORK/home/runtime"
chmod 700 "$WORK/home/runtime"
PROG=""
# Ends only the program this script started, by its id.
trap '[ -n "$PROG" ] && end_program "$PROG" >/dev/null; rm -rf "$WORK"' EXIT

source "$ROOT/tests/webview_gtk/x11_checks.bash"

coproc APP {
  HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" XDG_RUNTIME_DIR="$WORK/home/runtime" \
    exec "$BIN" 2>"$WORK/app.err"
}
PROG="$APP_PID"  # bash unsets APP_PID when the coprocess ends
say() {  # say <command>: sends one line and prints the program's answer
  local answer
  echo "$1" >&"${APP[1]}"
  IFS= read -r -t 30 answer <&"${APP[0]}" || return 1
  echo "$answer"
}
IFS= read -r -t 60 first <&"${APP[0]}"
check "the program starts" test "${first:-}" = "ready"

place_of() { xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x "," y}'; }
focused_is() {  # the X input focus is on window <id> (or inside it)
  local focus want
  focus="$(xdotool getwindowfocus 2>/dev/null)" || return 1
  want="$(printf '%d' "$1")"
  [ "$focus" = "$want" ] && return 0
  # WebKit may hold the focus in a child of the top-level window.
  xwininfo -id "$focus" -tree 2>/dev/null | grep -q "Parent window id: $1 "
}

# The companion windows are made once the main window's page has loaded, still hidden.
CARD="$(await_window 30 "$PROG" card)"
BANNER="$(await_window 30 "$PROG" banner)"
check "the card and banner windows exist" test -n "$CARD" -a -n "$BANNER"
check "both start hidden" eval 'unmapped "$CARD" && unmapped "$BANNER"'

seen_is() { [ "$(say "seen $1")" = "$2" ]; }
# An event sent before a page has loaded is lost to it (the page then asks for the current
# card or text itself): wait for the hidden windows' pages first.
check "the hidden card and banner pages have loaded" \
  wait_for 30 eval 'seen_is card "\"loaded\"" && seen_is banner "\"loaded\""'
check "a card and a 6-second banner are shown" test "$(say 'show 6')" = "shown"
check "the card window is mapped" wait_for 10 mapped "$CARD"
check "the card is centred on the screen (700,370)" wait_for 5 eval 'test "$(place_of "$CARD")" = "700,370"'
check "the card has the focus" wait_for 5 focused_is "$CARD"
check "the banner window is mapped" wait_for 10 mapped "$BANNER"
check "the banner sits centred across, 40 below the top (640,40)" wait_for 5 eval 'test "$(place_of "$BANNER")" = "640,40"'
check "the banner did not take the focus" focused_is "$CARD"
check "the shell agrees: card focused, banner not" wait_for 5 \
  eval '[[ "$(say "state card")" == "visible=1 focused=1"* ]] && [[ "$(say "state banner")" == "visible=1 focused=0"* ]]'
check "the page in the card window received the card, keys in the card's order" wait_for 10 seen_is card \
  '{"kind":"end","project":"Thesis","minutes":50,"target_minutes":120,"note":"draft chapter 2"}'
check "the page in the banner window received the text" wait_for 10 seen_is banner '"Session started: Thesis"'
check "no other window heard them" eval 'seen_is main "\"loaded\"" && seen_is timer "\"loaded\""'
check "the card page is painted (screenshot)" wait_for 20 painted "$CARD" "$WORK/card.png"
check "the banner page is painted (screenshot)" wait_for 20 painted "$BANNER" "$WORK/banner.png"
if [ -n "${GUI_SHOT_DIR:-}" ]; then
  cp "$WORK/card.png" "$GUI_SHOT_DIR/quellmark-gui-card.png" 2>/dev/null
  cp "$WORK/banner.png" "$GUI_SHOT_DIR/quellmark-gui-banner.png" 2>/dev/null
fi

check "5 seconds on: the banner is still up" test "$(say 'advance 5')" = "advanced"
check "  still mapped" mapped "$BANNER"
say 'advance 1' >/dev/null
check "at 6 seconds the banner is unmapped" wait_for 10 unmapped "$BANNER"
check "the card stays up" mapped "$CARD"

TIMER="$(window_of "$PROG" timer)"
check "the floating timer is arranged" test "$(say arrange)" = "done"
check "  the timer window is mapped" wait_for 10 mapped "$TIMER"
check "  at the screen's bottom right (1664,906)" wait_for 5 eval 'test "$(place_of "$TIMER")" = "1664,906"'
check "  without taking the focus" focused_is "$CARD"
check "overlays are taken away" test "$(say overlays_off)" = "done"
check "  the timer window is unmapped" wait_for 10 unmapped "$TIMER"

echo exit >&"${APP[1]}"
await_end "$PROG" >/dev/null
PROG=""
check "no GTK or GLib critical or warning from the program" no_glib_complaints "$WORK/app.err"
echo "gui-companions: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
