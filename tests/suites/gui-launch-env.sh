#!/usr/bin/env bash
# Launches of the real executable under Xvfb whose environment offers no usable temporary
# folder: no XDG_RUNTIME_DIR (as under scripts/run's own display) and a TMPDIR that is missing,
# a regular file or a relative path. For each:
#   - "quellmark --background --start Thesis building" runs the session, its tray icon in a
#     folder of its own under /tmp;
#   - a second launch "--end" in the same environment hands over, exits 0 and ends it; the
#     session is logged once;
#   - once the instance has ended, its tray icon's folder is gone.
# Ends with "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/../.."
ROOT="$PWD"
BIN="$ROOT/${BUILD_DIR:-build}/quellmark"

source "$ROOT/tests/suites/lib/xvfb.sh"
xvfb_enter gui-launch-env "$BIN" "$@"

source "$ROOT/tests/suites/lib/instance-home.sh"

# The folders of the tray icon of the instance <pid>: the executable names them after its id.
tray_folders() { compgen -G "/tmp/app.quellmark-$1-*"; }
has_tray_folder() { [ -n "$(tray_folders "$1")" ]; }

for kind in missing file relative; do
  make_home "tmpdir-$kind"
  case "$kind" in
    missing) tmp="$WORK/no-such-folder" ;;
    file) tmp="$H/a-file" && : >"$tmp" ;;
    relative) tmp="tmp" ;;  # from the home, where there is no such folder
  esac
  # As that user in that environment, from the home folder; env execs the program, so that $!
  # after a launch in the background is the program's own id.
  AS_LAUNCH=(env -C "$H" -u XDG_RUNTIME_DIR HOME="$H" XDG_CONFIG_HOME="$H/.config" TMPDIR="$tmp")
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

echo "gui-launch-env: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
