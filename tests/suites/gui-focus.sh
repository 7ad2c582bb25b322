#!/usr/bin/env bash
# The keyboard's focus in the real main window (WebKit) under Xvfb, with the real executable and a temporary HOME
# whose plan holds one block: whatever opened a dialog, a pointer included, every Tab press inside it draws a ring
# round the control it reaches:
#   - the block editor opened with a click on "+ Block", and with a double-click on the day's lane;
#   - the delete question, opened with a click on the editor's Delete;
# a block card, shown for a block that starts now, answers Enter: it opens with focus on its first button; a double
# Enter on the ▶ Start of a block that runs now starts it once and leaves the keyboard on its End; a double click on
# that ▶ Start (80 to 350 ms apart) or a double Enter (50 to 350 ms apart) starts one session and asks nothing, though
# End takes Start's place under the pointer and the focus before the second press; a double Enter on End (80 to 350 ms
# apart) brings the end's question, which its second Enter does not answer, even when a window too busy to read it reads
# it after the double click's time; a double Enter on ▶ Start whose second Enter, on End, a page too busy to read it
# reads after the double click's time starts one session and asks nothing; the tray's "End session…" asks while the
# page stands still, and an Enter a second and a half later, read once the page runs again, ends the session; and a
# double click on a block's ▶ in its kind's view (80 to 350 ms apart) starts one session and opens no editor over it.
# Every double press lies well inside the double click's time (500 ms at the least), and every press that is to answer
# comes a second and a half after what it answers, well outside it. The end's question asked again (0.3 and 1.5 s after
# typing) keeps the note typed in it, a double click on End or on "10 min out" leaves the keyboard in the card's field,
# and a question left up while its session ends elsewhere comes empty for the next one.
# A Tab stop's ring is what only its own screenshot shows: the pixels that differ clearly both from the screenshot
# one press before and from the one a press after (the rings of its neighbours and a field's blinking caret are in
# those too, or in neither). GUI_SHOT_DIR, when set, is a folder that keeps the screenshots.
# Ends with "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/../.."
ROOT="$PWD"
source "$ROOT/scripts/lib/build-dir.sh"
BIN="$BUILD_DIR/quellmark"

source "$ROOT/tests/suites/lib/xvfb.sh"
xvfb_enter gui-focus "$BIN" "$@"

source "$ROOT/tests/suites/lib/instance-home.sh"
make_home focus
# Without start prompts: between 10:00 and 11:00 the block runs, and its card would cover the dialogs.
cat >"$DATA/config.json" <<'JSON'
{"onboarded":true,"blocks_seeded":true,"start_prompts":false,
 "projects":[{"name":"Thesis","folder":"","url":"","mode":"building"}],
 "blocks":[{"id":"b1","name":"Thesis","kind":"studying","start":"10:00","minutes":60,"days":[0,1,2,3,4,5,6],
            "date":null,"nudge":false,"skip":[],"folder":"","url":"","keywords":[]}]}
JSON

# Places in the 880x620 main window (the page lays them out the same at every start). The lane's empty hour is
# below the block.
PLUS_BLOCK=(812 54)
LANE_EMPTY=(500 420)
BLOCK=(400 250)
DELETE=(255 484)
# Where the pointer rests between clicks: over nothing with a tooltip, whose window would show in the screenshots.
REST=(870 610)
# A ring round the smallest control (a weekday's letter) has some 200 pixels; antialiasing and a text's changed
# colour a few dozen.
RING_PX=100

"${AS_USER[@]}" "$BIN" >"$WORK/app.log" 2>&1 &
APP_PID=$!
MAIN="$(await_window 30 "$APP_PID" main)"
check "the main window is shown" wait_for 20 mapped "$MAIN"
check "  and its page painted" wait_for 30 painted "$MAIN" "$WORK/start.png"
sleep 1

shoot() { import -window "$MAIN" "$WORK/$1.png" 2>/dev/null; }
click() {  # click <x> <y> [repeat]: in the main window
  xdotool mousemove --window "$MAIN" "$1" "$2" click --repeat "${3:-1}" --delay 120 1
  xdotool mousemove --window "$MAIN" "${REST[@]}"
  sleep 0.8
}
# The pixels that differ clearly between two screenshots, white on black.
differ() { compare -fuzz 30% -metric AE "$1" "$2" -compose src -highlight-color white -lowlight-color black "$3" >/dev/null 2>&1; }
# Whether <shot> shows something else than <before>: a screenshot's file carries the time it was taken, so only its
# pixels tell.
changed() {  # changed <before> <shot>
  differ "$1" "$2" "$WORK/d0.png"
  [ "$(convert "$WORK/d0.png" -format '%[fx:round(mean*w*h)]' info:)" -ge "$RING_PX" ]
}
only_in() {  # only_in <before> <shot> <after>: the number of pixels that only <shot> shows
  differ "$1" "$2" "$WORK/d1.png"
  differ "$3" "$2" "$WORK/d2.png"
  convert "$WORK/d1.png" "$WORK/d2.png" -compose multiply -composite -format '%[fx:round(mean*w*h)]' info:
}

# walk <name> <presses>: presses Tab that many times, a screenshot after each, and names every press whose stop
# drew no ring. The dialog's stops come round again, so each gets a press before and after it.
walk() {
  local name="$1" presses="$2" i px bad=()
  shoot "$name-0"
  for i in $(seq 1 $((presses + 1))); do
    xdotool key Tab
    sleep 0.4
    shoot "$name-$i"
  done
  for i in $(seq 1 "$presses"); do
    px="$(only_in "$WORK/$name-$((i - 1)).png" "$WORK/$name-$i.png" "$WORK/$name-$((i + 1)).png")"
    [ "${px:-0}" -ge "$RING_PX" ] || bad+=("press $i: $px px")
  done
  [ -n "${GUI_SHOT_DIR:-}" ] && cp "$WORK/$name"-*.png "$GUI_SHOT_DIR/" 2>/dev/null
  [ "${#bad[@]}" -eq 0 ] && return 0
  printf '     %s\n' "${bad[@]}"
  return 1
}

click "${PLUS_BLOCK[@]}"
shoot editor-open
check "a click on \"+ Block\" opens the editor" changed "$WORK/start.png" "$WORK/editor-open.png"
check "  every Tab press in it draws a ring" walk plus-block 18
xdotool key Escape
sleep 0.8

click "${LANE_EMPTY[@]}" 2
check "a double-click on the day's lane opens the editor" eval 'shoot lane-open && changed "$WORK/start.png" "$WORK/lane-open.png"'
check "  every Tab press in it draws a ring" walk lane 18
xdotool key Escape
sleep 0.8

click "${BLOCK[@]}"
shoot block-open
click "${DELETE[@]}"
shoot question-open
check "a click on the block, then on Delete, asks the question" changed "$WORK/block-open.png" "$WORK/question-open.png"
check "  every Tab press in it draws a ring" walk question 6

[ -n "${GUI_SHOT_DIR:-}" ] && cp "$WORK"/*-open.png "$GUI_SHOT_DIR/" 2>/dev/null
end_program "$APP_PID" >/dev/null
APP_PID=""

# A block that starts now brings its card (start prompts on): the card opens with focus on its first button, so
# Enter starts the block. A block of the minute the program reads: not one that a new day has just left behind.
# plan_block_of_now <id> <name> <start prompts: true or false>: settings whose plan holds one block, an hour long,
# that starts this minute.
plan_block_of_now() {
  while [ "$(date +%H:%M)" = 23:59 ]; do sleep 1; done
  cat >"$DATA/config.json" <<JSON
{"onboarded":true,"blocks_seeded":true,"start_prompts":$3,
 "projects":[{"name":"Thesis","folder":"","url":"","mode":"building"}],
 "blocks":[{"id":"$1","name":"$2","kind":"studying","start":"$(date +%H:%M)","minutes":60,"days":[0,1,2,3,4,5,6],
            "date":null,"nudge":false,"skip":[],"folder":"","url":"","keywords":[]}]}
JSON
}
make_home card
plan_block_of_now b2 German true
"${AS_USER[@]}" "$BIN" --background >"$WORK/card.log" 2>&1 &
APP_PID=$!
CARD="$(await_window 30 "$APP_PID" card)"
check "a block that starts now brings its card" wait_for 30 mapped "$CARD"
check "  painted" wait_for 20 painted "$CARD" "$WORK/block-card.png"
[ -n "${GUI_SHOT_DIR:-}" ] && cp "$WORK/block-card.png" "$GUI_SHOT_DIR/" 2>/dev/null
xdotool key Return
check "  Enter starts the block" wait_for 10 in_session
end_program "$APP_PID" >/dev/null
APP_PID=""

# A double Enter (a common double press) on the ▶ Start of a block that runs now, reached from the keyboard: its
# second Enter reaches the button while the start is on its way and does nothing; once the session runs, the
# keyboard is on End (not on the block's name, whose Enter would open its editor over the session just started), so
# one Enter more asks whether to end the session: its card comes, and the session runs on.
# open_block_of_now <name> <block id> <what the check says>: a fresh home whose plan holds one block of now, the
# application started with its main window, which shows the block (APP_PID, MAIN, CARD); the pointer rests aside.
open_block_of_now() {
  make_home "$1"
  plan_block_of_now "$2" Thesis false
  # The desktop's own double-click time, where a check sets one.
  if [ -n "${DESKTOP_DOUBLE_CLICK_MS:-}" ]; then
    mkdir -p "$H/.config/gtk-3.0"
    printf '[Settings]\ngtk-double-click-time=%s\n' "$DESKTOP_DOUBLE_CLICK_MS" >"$H/.config/gtk-3.0/settings.ini"
  fi
  "${AS_USER[@]}" "$BIN" >"$WORK/$1.log" 2>&1 &
  APP_PID=$!
  MAIN="$(await_window 30 "$APP_PID" main)"
  CARD="$(await_window 30 "$APP_PID" card)"
  check "$3" wait_for 30 painted "$MAIN" "$WORK/$1-start.png"
  xdotool mousemove --window "$MAIN" "${REST[@]}"
}
open_block_of_now double b3 "the main window shows a block that runs now"
# The block's ▶ Start is the page's last Tab stop: Enter goes once its ring shows.
shoot double-rest
xdotool key shift+Tab
wait_for 5 eval 'shoot double-start-ring && changed "$WORK/double-rest.png" "$WORK/double-start-ring.png"'
xdotool key Return Return
check "  a double Enter on its ▶ Start starts the session" wait_for 10 in_session
# The page draws the session a moment after it began: an Enter that still finds ▶ Start waiting does nothing, so
# Enter goes to the main window (never to the card once that is up) until the card comes. Had the double Enter's
# second press come once the session ran, it brought the card already.
asks_to_end() {
  local i
  for i in $(seq 20); do
    mapped "$CARD" && return 0
    xdotool key --window "$MAIN" Return
    sleep 0.5
  done
  mapped "$CARD"
}
check "  and leaves focus on End: one Enter more asks whether to end the session" asks_to_end
if [ -n "${GUI_SHOT_DIR:-}" ]; then
  wait_for 10 painted "$CARD" "$GUI_SHOT_DIR/double-enter-card.png"
  shoot double-enter && cp "$WORK/double-enter.png" "$GUI_SHOT_DIR/" 2>/dev/null
fi
check "  which runs on" in_session
end_program "$APP_PID" >/dev/null
APP_PID=""

# A double press on ▶ Start is one start: End comes in its place, under the pointer and the keyboard's focus, a
# moment after the press (the session is drawn once it began), and takes no press for a double click's time. Each
# double press runs one session and brings no question; a launch with --end ends it, and ▶ Start is back for the next.
open_block_of_now presses b4 "the main window shows a block that runs now, for double presses"
# Where ▶ Start is in <png>, as "x y": the middle of the one filled light box right of the sidebar (a light text's
# strokes are thinner than the erosion takes away). Fails when there is none.
start_spot() {
  local box w h x y
  box="$(convert "$1" -crop +240+0 +repage -fuzz 6% -fill white -opaque '#f2efe8' -fill black +opaque white \
    -morphology Erode Rectangle:9x9 -format '%@' info: 2>/dev/null)"
  [[ "$box" =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || return 1
  w="${BASH_REMATCH[1]}" h="${BASH_REMATCH[2]}" x="${BASH_REMATCH[3]}" y="${BASH_REMATCH[4]}"
  [ "$w" -ge 4 ] && [ "$w" -le 120 ] && [ "$h" -ge 2 ] && [ "$h" -le 30 ] || return 1
  echo "$((240 + x + w / 2)) $((y + h / 2))"
}
# The checks below gather what went wrong in a list of their own, `wrong`.
# ran_on <sessions logged before>: adds what shows that the session did not run on.
ran_on() {
  in_session || wrong+=("the session did not run on")
  [ "$(log_count)" = "$1" ] || wrong+=("$(($(log_count) - $1)) sessions ended")
}
# Says what went wrong, a line each, and fails when anything did.
verdict() {
  [ "${#wrong[@]}" -eq 0 ] && return 0
  printf '     %s\n' "${wrong[@]}"
  return 1
}
# double_press <click|Enter> <gap in ms>: two presses on ▶ Start that far apart, by the pointer on its spot or by
# Enter on the focus it has; says what went wrong.
double_press() {
  local logged wrong=()
  logged="$(log_count)"
  wait_for 10 eval 'shoot presses && start_spot "$WORK/presses.png" >"$WORK/spot"' || { echo "     no ▶ Start to press"; return 1; }
  if [ "$1" = click ]; then
    read -r x y <"$WORK/spot"
    xdotool mousemove --window "$MAIN" "$x" "$y" click --repeat 2 --delay "$2" 1
    xdotool mousemove --window "$MAIN" "${REST[@]}"
  else
    xdotool key --delay "$2" Return Return
  fi
  wait_for 10 in_session || wrong+=("no session started")
  # Time for a second start, or the end's question, to come.
  sleep 1.5
  mapped "$CARD" && wrong+=("the end's question came")
  ran_on "$logged"
  [ -n "${GUI_SHOT_DIR:-}" ] && shoot "double-$1-$2" && cp "$WORK/double-$1-$2.png" "$GUI_SHOT_DIR/" 2>/dev/null
  "${AS_USER[@]}" "$BIN" --end >>"$WORK/presses.log" 2>&1
  wait_for 10 no_session || wrong+=("--end did not end it")
  wait_for 10 unmapped "$CARD"
  verdict
}
# From the keyboard first: ▶ Start is the page's last Tab stop. Once a session ends, ▶ Start takes End's place and
# the focus with it.
shoot presses-rest
xdotool key shift+Tab
wait_for 5 eval 'shoot presses-ring && changed "$WORK/presses-rest.png" "$WORK/presses-ring.png"'
for gap in 50 150 250 350; do
  check "a double Enter $gap ms apart on ▶ Start starts one session and asks nothing" double_press Enter "$gap"
done
for gap in 80 200 350; do
  check "a double click $gap ms apart on ▶ Start starts one session and asks nothing" double_press click "$gap"
done
# Once a double click's time is over, End answers: the end's question comes, and the session runs on.
end_answers() {
  wait_for 10 eval 'shoot presses && start_spot "$WORK/presses.png" >"$WORK/spot"' || return 1
  read -r x y <"$WORK/spot"
  xdotool mousemove --window "$MAIN" "$x" "$y" click 1
  wait_for 10 in_session || return 1
  sleep 1.5
  xdotool click 1
  wait_for 10 mapped "$CARD" && in_session
}
check "  End answers a click once a double click's time is over" end_answers
[ -n "${GUI_SHOT_DIR:-}" ] && wait_for 10 painted "$CARD" "$GUI_SHOT_DIR/end-after-a-while.png"
end_program "$APP_PID" >/dev/null
APP_PID=""

# A double Enter on End, a while after End came: the first Enter brings the end's question, in a window of its own,
# with the keyboard in its note; the second reaches the question there and answers nothing. The question stays and
# the session runs on; Escape a moment later puts the question away, and the keyboard is back on End for the next. A
# moment after it shows, the question answers as ever: a note and Enter end the session with that note.
open_block_of_now asks b5 "the main window shows a block that runs now, for double Enters on End"
shoot asks-rest
xdotool key shift+Tab
wait_for 5 eval 'shoot asks-ring && changed "$WORK/asks-rest.png" "$WORK/asks-ring.png"'
xdotool key Return
check "  Enter on its ▶ Start starts the session" wait_for 10 in_session
sleep 1.5
# After a check that went wrong, a session again, from ▶ Start, which took End's place and the keyboard's focus; End
# answers once the double click's time (SETTLE seconds and more) is over.
SETTLE=1.5
session_again() {
  no_session || return 0
  xdotool key Return
  wait_for 10 in_session || { echo "     no session to end"; return 1; }
  sleep "$SETTLE"
}
# double_enter_on_end <gap in ms>: two Enters that far apart from End; says what went wrong.
double_enter_on_end() {
  local logged wrong=()
  session_again || return 1
  logged="$(log_count)"
  xdotool key --delay "$1" Return Return
  # Time for the question to come, and for an answer to it to end the session.
  wait_for 10 mapped "$CARD"
  sleep 1.5
  mapped "$CARD" || wrong+=("no question shows")
  ran_on "$logged"
  if mapped "$CARD"; then
    [ -n "${GUI_SHOT_DIR:-}" ] && wait_for 5 painted "$CARD" "$GUI_SHOT_DIR/end-question-$1.png"
    xdotool key Escape
    wait_for 10 unmapped "$CARD" || wrong+=("Escape did not put the question away")
    sleep 0.5
  fi
  verdict
}
for gap in 80 200 350; do
  check "a double Enter $gap ms apart on End asks, and the session runs on" double_enter_on_end "$gap"
done
ends_with_a_note() {
  local before
  session_again || return 1
  before="$(log_count)"
  xdotool key Return
  wait_for 10 mapped "$CARD" || return 1
  sleep 1.5
  xdotool type --delay 30 "page 12"
  xdotool key Return
  wait_for 10 no_session && wait_for 5 logged "$((before + 1))" && tail -n 1 "$DATA/sessions.jsonl" | grep -q '"note":"page 12"'
}
check "  a moment after it shows, the question takes a note and Enter, which end the session" ends_with_a_note
end_program "$APP_PID" >/dev/null
APP_PID=""

# A window too busy to read a press as it is made: the program stands still (stopped) from the moment the question
# shows, for 4 s, longer than the desktop's double-click time, 3 s here. The second Enter of a double Enter on End,
# made as it stands still, is read long after the question came; judged by when it was made, it answers nothing. The
# question stays and the session runs on, and the next Enter, a moment later, ends the session.
DESKTOP_DOUBLE_CLICK_MS=3000 open_block_of_now stalled b8 \
  "the main window shows a block that runs now, on a desktop whose double click takes 3 s"
shoot stalled-rest
xdotool key shift+Tab
wait_for 5 eval 'shoot stalled-ring && changed "$WORK/stalled-rest.png" "$WORK/stalled-ring.png"'
xdotool key Return
check "  Enter on its ▶ Start starts the session" wait_for 10 in_session
SETTLE=4
sleep "$SETTLE"
stalled_double_enter() {
  local logged wrong=()
  session_again || return 1
  logged="$(log_count)"
  xdotool key Return
  wait_for 10 mapped "$CARD" || { echo "     no question shows"; return 1; }
  kill -STOP "$APP_PID"
  xdotool key Return
  sleep 4
  kill -CONT "$APP_PID"
  sleep 1.5
  mapped "$CARD" || wrong+=("the question went")
  ran_on "$logged"
  xdotool key Return
  wait_for 10 no_session || wrong+=("Enter a moment later did not end the session")
  verdict
}
check "a double Enter on End whose second Enter the busy window reads 4 s late asks, and the session runs on" \
  stalled_double_enter
end_program "$APP_PID" >/dev/null
APP_PID=""

# The program's web pages, all in one web process of its own: stopped, the windows stand still as a busy page does
# (each window takes its presses, and the page reads them once it runs again).
web_processes() { pgrep -P "$APP_PID" -f WebKitWebProcess; }
# A double Enter on ▶ Start whose second Enter, made while End takes Start's place, the busy page reads long after the
# double click's time (3 s on this desktop): judged by when it was made, it answers nothing. The second Enter comes
# 1 s after the first, once End is drawn; the page stands still from just before it until 4 s later.
DESKTOP_DOUBLE_CLICK_MS=3000 open_block_of_now busy b9 \
  "the main window shows a block that runs now, for a busy page's double Enter on ▶ Start"
shoot busy-rest
xdotool key shift+Tab
wait_for 5 eval 'shoot busy-ring && changed "$WORK/busy-rest.png" "$WORK/busy-ring.png"'
busy_second_enter() {
  local logged webs wrong=()
  logged="$(log_count)"
  webs="$(web_processes)"
  [ -n "$webs" ] || { echo "     no web process"; return 1; }
  xdotool key Return
  sleep 1
  kill -STOP $webs
  xdotool key Return
  sleep 4
  kill -CONT $webs
  wait_for 10 in_session || wrong+=("no session started")
  # Time for the end's question to come.
  sleep 1.5
  mapped "$CARD" && wrong+=("the end's question came")
  ran_on "$logged"
  verdict
}
check "a double Enter on ▶ Start whose second Enter, on End, the busy page reads 4 s late starts one session and asks nothing" \
  busy_second_enter
end_program "$APP_PID" >/dev/null
APP_PID=""

# The tray's "End session…" brings the end's question while the page stands still, from the choice until after the
# answer: an Enter 1.5 s after the question's window showed, which the window lets through, is an answer however late
# the page gets to it, and ends the session.
# The tray's menu as the desktop's panel reads it, over the suite's own session bus.
TRAY_MENU=/org/ayatana/NotificationItem/app_quellmark_main/Menu
bus() { gdbus call --session --dest "$1" --object-path "$2" --method "$3" -- "${@:4}"; }
# The bus name under which the program serves its tray's menu.
tray_owner() {
  local name
  for name in $(bus org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.ListNames | grep -oE "':[0-9.]+'" | tr -d "'"); do
    [ "$(bus org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.GetConnectionUnixProcessID "$name" 2>/dev/null)" = "(uint32 $APP_PID,)" ] &&
      gdbus introspect --session --dest "$name" --object-path "$TRAY_MENU" >/dev/null 2>&1 && echo "$name" && return 0
  done
  return 1
}
# tray_choose <label>: chooses the menu's entry of that label, as a click on it does (the menu is made anew at each
# change, with new ids).
tray_choose() {
  local owner id
  owner="$(tray_owner)" || return 1
  id="$(bus "$owner" "$TRAY_MENU" com.canonical.dbusmenu.GetLayout 0 -1 '[]' | grep -oE "\(([0-9]+), \{[^}]*'label': <'$1'>" |
    grep -oE '^\([0-9]+' | tr -d '(')"
  [ -n "$id" ] && bus "$owner" "$TRAY_MENU" com.canonical.dbusmenu.Event "$id" clicked '<0>' 0 >/dev/null
}
make_home tray
"${AS_USER[@]}" "$BIN" --background >"$WORK/tray.log" 2>&1 &
APP_PID=$!
CARD="$(await_window 30 "$APP_PID" card)"
"${AS_USER[@]}" "$BIN" --start Thesis building >>"$WORK/tray.log" 2>&1
check "a session runs, started by a launch" wait_for 10 in_session
tray_end_while_busy() {
  local before webs wrong=()
  before="$(log_count)"
  webs="$(web_processes)"
  [ -n "$webs" ] || { echo "     no web process"; return 1; }
  kill -STOP $webs
  if tray_choose 'End session…' && wait_for 10 mapped "$CARD"; then
    sleep 1.5
    xdotool key Return
    sleep 0.3
  else
    wrong+=("the tray's \"End session…\" showed no question")
  fi
  kill -CONT $webs
  { wait_for 10 no_session && wait_for 5 logged "$((before + 1))"; } || wrong+=("the Enter did not end the session")
  verdict
}
check "  the tray's \"End session…\" while the page stands still: an Enter 1.5 s after the question showed ends the session" \
  tray_end_while_busy
end_program "$APP_PID" >/dev/null
APP_PID=""

# A double click on a block's round ▶ in its kind's view: the ▶ goes once the session runs, and the second click lands
# on the block's card, which opens the block on a click. It starts one session and opens nothing over it: Escape, which
# would put away an editor and its shade, changes next to nothing.
open_block_of_now kind b6 "the main window shows a block that runs now, for double clicks in its kind's view"
STUDYING=(84 244)
click "${STUDYING[@]}"
# Where the block's ▶ is in <png>, as "x y": the middle of the one light disc, 28 px across, right of the sidebar.
play_spot() {
  local box
  box="$(convert "$1" -crop +240+0 +repage -fuzz 6% -fill white -opaque '#f2efe8' -fill black +opaque white \
    -define connected-components:verbose=true -connected-components 8 null: 2>/dev/null |
    awk '$5 == "srgb(255,255,255)" && $2 ~ /^2[6-9]x2[6-9]\+/ { print $2; exit }')"
  [[ "$box" =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || return 1
  echo "$((240 + BASH_REMATCH[3] + BASH_REMATCH[1] / 2)) $((BASH_REMATCH[4] + BASH_REMATCH[2] / 2))"
}
# An editor and its shade change thousands of pixels; the session's clock a few hundred.
EDITOR_PX=3000
# double_click_play <gap in ms>: a double click that far apart on the block's ▶; says what went wrong.
double_click_play() {
  local logged px wrong=()
  logged="$(log_count)"
  wait_for 10 eval 'shoot kind && play_spot "$WORK/kind.png" >"$WORK/spot"' || { echo "     no ▶ to press"; return 1; }
  read -r x y <"$WORK/spot"
  xdotool mousemove --window "$MAIN" "$x" "$y" click --repeat 2 --delay "$1" 1
  xdotool mousemove --window "$MAIN" "${REST[@]}"
  wait_for 10 in_session || wrong+=("no session started")
  # Time for an editor to open.
  sleep 1.5
  shoot "kind-$1"
  xdotool key Escape
  sleep 0.8
  shoot kind-escaped
  differ "$WORK/kind-$1.png" "$WORK/kind-escaped.png" "$WORK/d0.png"
  px="$(convert "$WORK/d0.png" -format '%[fx:round(mean*w*h)]' info:)"
  [ "$px" -lt "$EDITOR_PX" ] || wrong+=("an editor opened ($px px went with Escape)")
  ran_on "$logged"
  [ -n "${GUI_SHOT_DIR:-}" ] && cp "$WORK/kind-$1.png" "$GUI_SHOT_DIR/kind-double-click-$1.png" 2>/dev/null
  "${AS_USER[@]}" "$BIN" --end >>"$WORK/kind.log" 2>&1
  wait_for 10 no_session || wrong+=("--end did not end it")
  wait_for 10 unmapped "$CARD"
  verdict
}
for gap in 80 200 350; do
  check "a double click $gap ms apart on a block's ▶ in its kind's view starts one session and opens nothing" double_click_play "$gap"
done
end_program "$APP_PID" >/dev/null
APP_PID=""

# The question up, asked again, keeps what was typed in it, and a click it takes no answer from yet moves nothing.
# In the kind's view, End brings the end's question, whose note takes "draft intro"; the pill's End, pressed 300 ms
# or 1.5 s after the typing, asks it again: the note stays, and Enter a moment later ends the session with it. A
# double click 200 ms apart on End, or on "10 min out", lands its second click on the question the first brought:
# "page 4", typed next, goes into its field all the same, and Enter a moment later ends the session with that note,
# or takes ten minutes out with that reason. A question left up with a note goes with its session when that ends
# elsewhere (a launch with --end): the next session's question comes empty.
open_block_of_now again b7 "the main window shows a block that runs now, for questions asked again"
TIMER="$(await_window 30 "$APP_PID" timer)"
click "${STUDYING[@]}"
# End and "10 min out" on the kind's view's live card; the pill's End in the timer window.
KIND_END=(431 239)
KIND_OUT=(346 239)
PILL_END=(211 32)
# A session of the block's project, from a launch, drawn in the kind's view a moment after it began.
a_session() {
  in_session && return 0
  "${AS_USER[@]}" "$BIN" --start Thesis studying >>"$WORK/again.log" 2>&1
  wait_for 10 in_session && sleep 1
}
# The question, answered or not, goes with the session it asked about, for the next check.
no_question() {
  in_session && "${AS_USER[@]}" "$BIN" --end >>"$WORK/again.log" 2>&1
  wait_for 10 no_session && wait_for 10 unmapped "$CARD"
}
# ended_with <note, as JSON> <log lines>: the session ended, logged as the last of that many lines, with that note;
# says what was logged when not.
ended_with() {
  wait_for 10 no_session && wait_for 5 logged "$2" && tail -n 1 "$DATA/sessions.jsonl" | grep -qF "\"note\":$1" && return 0
  echo "     the last session logged: $(tail -n 1 "$DATA/sessions.jsonl")"
  return 1
}
# asked_again <seconds from the typing to the pill's End>
asked_again() {
  local before ok=0
  a_session || { echo "     no session"; return 1; }
  before="$(log_count)"
  click "${KIND_END[@]}"
  wait_for 10 mapped "$CARD" || { echo "     no question shows"; return 1; }
  xdotool type --delay 30 "draft intro"
  sleep "$1"
  xdotool mousemove --window "$TIMER" "${PILL_END[@]}" click 1
  xdotool mousemove --window "$MAIN" "${REST[@]}"
  sleep 1.5
  [ -n "${GUI_SHOT_DIR:-}" ] && import -window "$CARD" "$GUI_SHOT_DIR/asked-again-$1.png" 2>/dev/null
  xdotool key Return
  ended_with '"draft intro"' "$((before + 1))" || ok=1
  no_question
  return "$ok"
}
# double_click_asks <x> <y> <what the question's answer writes: "note" or "reason">
double_click_asks() {
  local before ok=0
  a_session || { echo "     no session"; return 1; }
  before="$(log_count)"
  xdotool mousemove --window "$MAIN" "$1" "$2" click --repeat 2 --delay 200 1
  xdotool mousemove --window "$MAIN" "${REST[@]}"
  wait_for 10 mapped "$CARD" || { echo "     no question shows"; return 1; }
  sleep 0.3
  xdotool type --delay 30 "page 4"
  sleep 1.5
  [ -n "${GUI_SHOT_DIR:-}" ] && import -window "$CARD" "$GUI_SHOT_DIR/double-click-asks-$3.png" 2>/dev/null
  xdotool key Return
  if [ "$3" = note ]; then
    ended_with '"page 4"' "$((before + 1))" || ok=1
  else
    { wait_for 10 unmapped "$CARD" && tail -n 1 "$DATA/allowances.jsonl" | grep -qF '"reason":"page 4"'; } || ok=1
  fi
  no_question
  return "$ok"
}
# left_up: a question left up with a note, its session ended by a launch; then the next session's question.
left_up() {
  local before ok=0
  a_session || { echo "     no session"; return 1; }
  click "${KIND_END[@]}"
  wait_for 10 mapped "$CARD" || { echo "     no question shows"; return 1; }
  xdotool type --delay 30 "stale draft"
  no_question
  a_session || { echo "     no session"; return 1; }
  before="$(log_count)"
  click "${KIND_END[@]}"
  wait_for 10 mapped "$CARD" || { echo "     no question shows"; return 1; }
  sleep 1.5
  xdotool key Return
  ended_with null "$((before + 1))" || ok=1
  no_question
  return "$ok"
}
for gap in 0.3 1.5; do
  check "  the end's question, asked again by the pill's End ${gap} s after the typing, keeps its note for Enter" asked_again "$gap"
done
check "  a double click 200 ms apart on End leaves the keyboard in the question's note" double_click_asks "${KIND_END[@]}" note
check "  a double click 200 ms apart on \"10 min out\" leaves the keyboard in its reason" double_click_asks "${KIND_OUT[@]}" reason
check "  a question left up with a note, its session ended by a launch, comes empty for the next session" left_up
end_program "$APP_PID" >/dev/null
APP_PID=""
check "no GTK or GLib critical or warning from the programs" no_glib_complaints "$WORK/app.log" "$WORK/card.log" "$WORK/double.log" \
  "$WORK/presses.log" "$WORK/asks.log" "$WORK/stalled.log" "$WORK/busy.log" "$WORK/tray.log" "$WORK/kind.log" "$WORK/again.log"
echo "gui-focus: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
