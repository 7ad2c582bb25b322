# Helpers shared by the GUI suites (tests/suites/gui-*.sh), sourced inside their Xvfb session:
# counted checks and what X11 says about the program's windows.

passed=0
failed=0

# No X query can hold a suite: given an empty window id, xwininfo, xprop and import wait for
# the user to click a window (nobody will), and a display that stops answering would keep any
# of them waiting. A query for no window fails at once; every query has a time limit.
x_id_missing() {  # true when an "-id" or "-window" option is given an empty value or none
  local prev="" a
  for a in "$@"; do
    [[ "$prev" == -id || "$prev" == -window ]] && [ -z "$a" ] && return 0
    prev="$a"
  done
  [[ "$prev" == -id || "$prev" == -window ]]
}
xwininfo() { x_id_missing "$@" && return 1; timeout 10 xwininfo "$@"; }
xprop() { x_id_missing "$@" && return 1; timeout 10 xprop "$@"; }
import() { x_id_missing "$@" && return 1; timeout 20 import "$@"; }
check() {  # check <description> <command...>
  local what="$1"
  shift
  if "$@"; then
    echo "ok   $what"
    passed=$((passed + 1))
  else
    echo "FAIL $what"
    failed=$((failed + 1))
  fi
}

wait_for() {  # wait_for <seconds> <command...>: polls every 0.2 s
  local limit=$(($1 * 5)) i
  shift
  for i in $(seq 1 "$limit"); do "$@" && return 0; sleep 0.2; done
  return 1
}

# Window id of the top-level window with role <role> owned by <pid>, or nothing (the shell
# gives every window its label as its role).
window_of() {
  local pid="$1" role="$2" id
  for id in $(xwininfo -root -children | awk '/"Quellmark"/ {print $1}'); do
    if xprop -id "$id" _NET_WM_PID 2>/dev/null | grep -q "= $pid\$" &&
      xprop -id "$id" WM_WINDOW_ROLE 2>/dev/null | grep -q "= \"$role\"\$"; then
      echo "$id"
      return
    fi
  done
}

# Waits up to <seconds> for window_of <pid> <role> to find the window; prints its id or nothing.
await_window() {  # await_window <seconds> <pid> <role>
  local i id
  for i in $(seq 1 $(($1 * 5))); do
    id="$(window_of "$2" "$3")"
    if [ -n "$id" ]; then echo "$id"; return 0; fi
    sleep 0.2
  done
  return 1
}

# Waits for program <pid>, a child of this shell, to end and returns its exit status. One that
# has not ended within 15 s is killed, which fails (status 124): a program that hangs on its
# way out fails its check instead of holding the suite.
await_end() {
  local pid="$1" tenths=0
  # Asked ten times a second rather than timed by a process of its own: such a timer, ended
  # early, could run the suite's exit trap as it went.
  while kill -0 "$pid" 2>/dev/null && [ "$tenths" -lt 150 ]; do
    sleep 0.1
    tenths=$((tenths + 1))
  done
  if kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    echo "     $pid did not end within 15 s"
    return 124
  fi
  wait "$pid" 2>/dev/null
}
end_program() {  # end_program <pid>: a termination signal, then await_end
  kill -TERM "$1" 2>/dev/null
  await_end "$1"
}

mapped() { xwininfo -id "$1" 2>/dev/null | grep -q "Map State: IsViewable"; }
unmapped() { xwininfo -id "$1" 2>/dev/null | grep -q "Map State: IsUnMapped"; }

# Distinct colours in a screenshot of a window: an unpainted view is one flat colour.
colours() { import -window "$1" "$2" 2>/dev/null && convert "$2" -format %k info:; }
painted() {  # painted <id> <png>: more than 4 colours
  local n
  n="$(colours "$1" "$2")"
  [ "${n:-0}" -gt 4 ]
}

# GTK and GLib criticals and warnings in a program's standard error, less what the display
# stack says under Xvfb whatever the program does, and the shortcut library's note that a key
# is taken (two instances on one display: the second goes on without the stop shortcut, as it
# should). GTK reports a misused widget only this way and carries on, so a suite checks its
# program's output for them.
GLIB_NOT_OURS="AT-SPI|Unable to get the session bus|Binding '.*' failed!"
glib_complaints() { grep -hE '(CRITICAL|WARNING) \*\*' "$@" 2>/dev/null | grep -vE "$GLIB_NOT_OURS"; }
no_glib_complaints() {  # no_glib_complaints <file...>: prints what it found
  local found
  found="$(glib_complaints "$@")"
  [ -z "$found" ] && return 0
  echo "$found" | head -20 | sed 's/^/     /'
  return 1
}
