#!/usr/bin/env bash
# Launches of the real executable under Xvfb whose environment offers no usable temporary
# folder: no XDG_RUNTIME_DIR (as under scripts/run's own display) and a TMPDIR that is missing,
# a regular file, a relative path, /proc or a read-only mount (in a mount namespace of the
# launch's own; as root only). For each:
#   - "quellmark --background --start Thesis building" runs the session, its tray icon in a
#     folder of its own under /tmp;
#   - a second launch "--end" in the same environment hands over, exits 0 and ends it; the
#     session is logged once;
#   - once the instance has ended, its tray icon's folder is gone.
# An instance killed with SIGKILL leaves its tray icon's folder; the next launch removes it.
# With /tmp unusable too (read-only, or full; as root only), the first launch's set-up fails
# with a sentence naming the place it tried, and every launch that handed over to it while it
# started says so and exits non-zero: nothing starts.
# scripts/run without a display, under each of those TMPDIRs, keeps its display's files in a
# folder of its own in /tmp and runs the session; with /tmp unusable too it says why in one
# sentence and starts nothing.
# Ends with "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/../.."
ROOT="$PWD"
source "$ROOT/scripts/lib/build-dir.sh"
# The build folder by the path it lies at, with no link or ".." on the way: the mount namespaces
# below keep it reachable at that path when they mount over a folder it is in.
BUILD_DIR="$(realpath -m "$BUILD_DIR")"
BIN="$BUILD_DIR/quellmark"

source "$ROOT/tests/suites/lib/xvfb.sh"
xvfb_enter gui-launch-env "$BIN" "$@"

source "$ROOT/tests/suites/lib/instance-home.sh"

# The folders of the tray icon of the instance <pid> in <base> (/tmp when not given): the
# executable names them after its id.
tray_folders() { compgen -G "${2:-/tmp}/app.quellmark-$1-*"; }
has_tray_folder() { [ -n "$(tray_folders "$@")" ]; }

# Mount namespaces need root: without it the read-only and full places are left out.
CAN_MOUNT=""
unshare -m true 2>/dev/null && CAN_MOUNT=1

# "${IN_OWN_MOUNTS[@]}" <kind> <dir> <command...>: runs the command (exec'd: $! after one in the
# background is its own id) in a mount namespace of its own, where a new tmpfs is mounted on
# <dir>: "read-only", or "full" (nothing more can be written into it). When <dir> holds what the
# suite needs (/tmp does, and a checkout or a build folder there too), that stays reachable at its
# place: the checkout, the build folder with the program, the work folder, the X server's and the
# session bus's sockets.
BUS_SOCKET="$(sed -n 's/^unix:path=\([^,]*\).*/\1/p' <<<"${DBUS_SESSION_BUS_ADDRESS:-}")"
IN_OWN_MOUNTS=(env ROOT="$ROOT" BUILD_DIR="$BUILD_DIR" WORK="$WORK" BUS_SOCKET="$BUS_SOCKET"
  unshare -m --propagation private bash -c '
  set -e
  kind="$1" dir="$2"
  shift 2
  exec 9<"$dir"
  mount -t tmpfs -o size=64k,mode=1777 tmpfs "$dir"
  keep() {  # the old folder'"'"'s entry $1 (a full path) at its place; not resolved anew, which
            # would name the new folder
    local rel="${1#"$dir"/}"
    [ "$rel" != "$1" ] && [ -e "/proc/self/fd/9/$rel" ] || return 0
    if [ -d "/proc/self/fd/9/$rel" ]; then mkdir -p "$1"; else mkdir -p "${1%/*}" && : >"$1"; fi
    mount --no-canonicalize --bind "/proc/self/fd/9/$rel" "$1"
  }
  for path in "$ROOT" "$BUILD_DIR" "$WORK" "$dir/.X11-unix" "$BUS_SOCKET"; do [ -z "$path" ] || keep "$path"; done
  exec 9<&-
  case "$kind" in
    read-only) mount -o remount,ro "$dir" ;;
    full) dd if=/dev/zero of="$dir/filler" bs=4k 2>/dev/null || true ;;
  esac
  exec "$@"
' in-own-mounts)

# The unusable TMPDIRs, each for the home $H: unusable_tmpdir <kind> sets TMP to one of that kind,
# and PREFIX to what a command runs under to find it so (a mount namespace of its own for the
# read-only mount; else nothing).
TMPDIR_KINDS=(missing file relative proc read-only)
unusable_tmpdir() {
  PREFIX=()
  case "$1" in
    missing) TMP="$H/no-such-folder" ;;
    file) TMP="$H/a-file" && : >"$TMP" ;;
    relative) TMP="tmp" ;;  # from the home or the checkout, where there is no such folder
    proc) TMP="/proc" ;;    # a folder nobody can write into, root included
    read-only) TMP="$H/read-only" && mkdir "$TMP" && PREFIX=("${IN_OWN_MOUNTS[@]}" read-only "$TMP") ;;
  esac
}
can_have() {  # can_have <kind>: says so when this user cannot make that place
  [ "$1" != read-only ] || [ -n "$CAN_MOUNT" ] && return 0
  echo "     (TMPDIR on a read-only mount left out: mounting needs root)"
  return 1
}

for kind in "${TMPDIR_KINDS[@]}"; do
  can_have "$kind" || continue
  make_home "tmpdir-$kind"
  unusable_tmpdir "$kind"
  # As that user in that environment, from the home folder; env execs the program, so that $!
  # after a launch in the background is the program's own id.
  AS_LAUNCH=("${PREFIX[@]}" env -C "$H" -u XDG_RUNTIME_DIR HOME="$H" XDG_CONFIG_HOME="$H/.config" TMPDIR="$TMP")
  "${AS_LAUNCH[@]}" "$BIN" --background --start Thesis building >"$WORK/$kind-app.log" 2>&1 &
  APP_PID=$!
  check "TMPDIR $kind, no XDG_RUNTIME_DIR: a first launch runs the session" wait_for 20 in_session
  check "  its tray icon is in a folder of its own" wait_for 10 has_tray_folder "$APP_PID"
  timeout 10 "${AS_LAUNCH[@]}" "$BIN" --end >"$WORK/$kind-second.log" 2>&1
  check "  a second launch --end hands over and exits 0" test "$?" = 0
  check "  the running instance ends the session" wait_for 10 logged 1
  check "  and runs on" kill -0 "$APP_PID"
  pid="$APP_PID"
  end_program "$APP_PID" >/dev/null
  APP_PID=""
  check "  the session is logged once, also after the instance ends" logged 1
  check "  which leaves no tray icon folder behind" eval '! has_tray_folder "$pid"'
  tray_folders "$pid" | xargs -r rm -rf  # what a failing run left
  check "  and said nothing of a temporary folder" \
    eval '! grep -qi "temp_directory_path\|filesystem error" "$WORK/$kind-app.log" "$WORK/$kind-second.log"'
done

# --- A killed instance's tray icon folder (in the temporary folder, without XDG_RUNTIME_DIR):
# the next launch removes it. The temporary folder is one of this test's own: any other launch
# of this user with its icon in the same place would rightly remove the dead folder first.
make_home killed
KILLED_TMP="$WORK/killed-tmp"
mkdir -m 700 "$KILLED_TMP"
AS_LAUNCH=("${AS_USER[@]}" TMPDIR="$KILLED_TMP" env -u XDG_RUNTIME_DIR)
"${AS_LAUNCH[@]}" "$BIN" --background >"$WORK/killed-app.log" 2>&1 &
APP_PID=$!
check "an instance has its tray icon folder" wait_for 20 has_tray_folder "$APP_PID" "$KILLED_TMP"
killed="$APP_PID"
kill -KILL "$APP_PID"
await_end "$APP_PID" 2>/dev/null  # without the shell's word on the killed job
check "  which stays when the instance is killed with SIGKILL" has_tray_folder "$killed" "$KILLED_TMP"
"${AS_LAUNCH[@]}" "$BIN" --background >>"$WORK/killed-app.log" 2>&1 &
APP_PID=$!
check "  the next launch makes its own" wait_for 20 has_tray_folder "$APP_PID" "$KILLED_TMP"
check "  and has removed the killed one's" eval '! has_tray_folder "$killed" "$KILLED_TMP"'
end_program "$APP_PID" >/dev/null
APP_PID=""

# --- No temporary folder at all: TMPDIR is /proc and /tmp is read-only or full (in the first
# launch's own mount namespace). Its set-up fails, and the launches that handed over to it
# while it started (held there: its display does not answer) hear why. Its start-up waits in
# opening the display, stopped, so they hand over to it rather than become the instance.
listening() { [ -S "$SOCKET" ]; }
for kind in read-only full; do
  if [ -z "$CAN_MOUNT" ]; then
    echo "     (/tmp $kind left out: mounting needs root)"
    continue
  fi
  make_home "no-tmp-$kind"
  own_display "no-tmp-$kind-display"
  kill -STOP "$OWN_DISPLAY_PID"
  AS_LAUNCH=(env -C "$H" -u XDG_RUNTIME_DIR HOME="$H" XDG_CONFIG_HOME="$H/.config" TMPDIR=/proc)
  "${IN_OWN_MOUNTS[@]}" "$kind" /tmp "${ON_OWN_DISPLAY[@]}" "${AS_LAUNCH[@]}" "$BIN" --background \
    >"$WORK/$kind-first.log" 2>&1 &
  APP_PID=$!
  check "TMPDIR /proc and /tmp $kind: a first launch takes the instance and is starting" wait_for 10 listening
  LAUNCHES=()
  for i in 1 2 3; do
    "${AS_LAUNCH[@]}" "$BIN" --start Thesis building >"$WORK/$kind-$i.out" 2>"$WORK/$kind-$i.err" &
    LAUNCHES+=($!)
  done
  check "  three launches hand over to it while it starts" wait_for 20 launches_connected 3 "${LAUNCHES[@]}"
  first="$APP_PID"
  kill -CONT "$OWN_DISPLAY_PID"
  await_end "$APP_PID"
  rc=$?
  APP_PID=""
  case "$kind" in
    read-only) why="The tray icon's folder could not be made in /tmp: Read-only file system (os error 30)" ;;
    full) why="The tray icon could not be written to $(grep -o "/tmp/app\.quellmark-$first-[A-Za-z0-9]\{6\}/tray-main\.png" \
      "$WORK/$kind-first.log" | head -1): No space left on device (os error 28)" ;;
  esac
  check "  its set-up fails (status 101)" test "$rc" = 101
  check "  saying where it tried: $why" grep -qxF "Failed to setup app: $why" "$WORK/$kind-first.log"
  statuses=""
  for pid in "${LAUNCHES[@]}"; do
    await_end "$pid"
    statuses+="$? "
  done
  check "  each launch that waited for it exits 1" test "$statuses" = "1 1 1 "
  for pid in "${LAUNCHES[@]}"; do tray_folders "$pid" | xargs -r rm -rf; done  # what a failing run left
  said_why() {
    local i
    for i in 1 2 3; do
      grep -qxF "Quellmark could not start, so this launch was not acted on: $why." "$WORK/$kind-$i.err" || return 1
    done
  }
  check "  saying why" said_why
  check "  nothing started" eval 'logged 0 && no_session'
  check "  and no socket is left" test ! -e "$SOCKET"
done

# --- scripts/run without a display under each unusable TMPDIR: the virtual display's and the
# bus's files go to /tmp, as the application's own do, and the session runs; Control+C (here
# SIGTERM) ends it and takes that folder away. With /tmp unusable too (read-only; as root only),
# it says why in one sentence and starts nothing. The build is the suite's own, of the kind it
# was made (another kind would build everything again).
BUILD_TYPE="$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$BUILD_DIR/CMakeCache.txt")"
AS_RUN=(env -u DISPLAY -u WAYLAND_DISPLAY -u XAUTHORITY BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" JOBS="${JOBS:-3}")
# scripts/run (APP_PID) has ended.
run_ended() {
  local state
  state="$(ps -o stat= -p "$APP_PID")"
  [[ -z "$state" || "$state" == Z* ]]
}
# The session runs, or scripts/run has ended (and so never will run it).
session_or_end() { in_session || run_ended; }
# The folder holding the X authority file the application <pid> was given.
display_folder_of() {
  tr '\0' '\n' <"/proc/$1/environ" 2>/dev/null | sed -n 's|^XAUTHORITY=\(.*\)/Xauthority$|\1|p'
}
for kind in "${TMPDIR_KINDS[@]}"; do
  can_have "$kind" || continue
  make_home "run-$kind"
  unusable_tmpdir "$kind"
  "${PREFIX[@]}" "${AS_RUN[@]}" "${AS_USER[@]}" TMPDIR="$TMP" bash "$ROOT/scripts/run" --start Thesis building \
    >"$WORK/run-$kind.out" 2>"$WORK/run-$kind.err" &
  APP_PID=$!  # scripts/run, which ends the program it started
  check "scripts/run, TMPDIR $kind: the session runs" eval 'wait_for 120 session_or_end && in_session'
  app="$(pgrep -P "$APP_PID" -x quellmark)"
  folder="$(display_folder_of "$app")"
  check "  on a display whose files are in a folder of its own in /tmp ($folder)" \
    eval '[[ "$folder" =~ ^/tmp/quellmark-run\.[A-Za-z0-9]{6}$ ]] && [ -d "$folder" ]'
  kill -TERM "$APP_PID"
  wait_for 60 run_ended  # a run ended by force would leave its display and bus behind
  await_end "$APP_PID"
  rc=$?
  APP_PID=""
  check "  SIGTERM: it exits with the program's status, 0" test "$rc" = 0
  check "  the session is logged once" logged 1
  check "  and the display's folder is gone" test ! -e "$folder"
  check "  nothing was said of a temporary folder" eval '! grep -qi "mktemp\|temporary" "$WORK/run-$kind.err"'
done
if [ -n "$CAN_MOUNT" ]; then
  make_home run-no-tmp
  "${IN_OWN_MOUNTS[@]}" read-only /tmp "${AS_RUN[@]}" "${AS_USER[@]}" TMPDIR=/proc bash "$ROOT/scripts/run" \
    --start Thesis building >"$WORK/run-no-tmp.out" 2>"$WORK/run-no-tmp.err" &
  APP_PID=$!
  wait_for 120 run_ended  # its build first, however busy the machine
  await_end "$APP_PID"
  rc=$?
  APP_PID=""
  check "scripts/run, TMPDIR /proc and /tmp read-only: it exits 1" test "$rc" = 1
  said() {
    local why="There is no display, and none can start without a temporary folder: neither TMPDIR nor /tmp takes one"
    [ "$(cat "$WORK/run-no-tmp.err")" = "$why (Read-only file system)." ] && return 0
    sed 's/^/     /' "$WORK/run-no-tmp.err"
    return 1
  }
  check "  saying why in one sentence" said
  check "  starting nothing" eval 'logged 0 && no_session'
else
  echo "     (scripts/run with /tmp read-only left out: mounting needs root)"
fi

echo "gui-launch-env: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
