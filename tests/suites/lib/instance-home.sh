# Sourced by a GUI suite of the real executable once it is inside its display (after
# xvfb_enter): a work folder that goes with the suite (and the instance folders its homes got
# outside it), the instance it runs in the background (APP_PID, ended when the suite exits
# however it exits), a HOME with the settings of one project, and what the suite asks of that
# HOME's records.
export WEBKIT_DISABLE_DMABUF_RENDERER=1
WORK="$(mktemp -d)"
APP_PID=""
HOMES=()
cleanup() {
  [ -n "$APP_PID" ] && end_program "$APP_PID" >/dev/null
  remove_instance_dirs "${HOMES[@]}"
  rm -rf "$WORK"
}
trap cleanup EXIT
source "$ROOT/tests/webview_gtk/x11_checks.bash"
source "$ROOT/tests/suites/lib/instance-dir.sh"

# make_home NAME: a HOME ($H, under the work folder) with the settings of one project, Thesis;
# DATA is its data folder, INSTANCE the instance folder the program uses for it. AS_USER runs a command as the user of that HOME, in the same process
# (env execs it), so that $! after `"${AS_USER[@]}" "$BIN" ... &` is the program's own id.
make_home() {
  H="$WORK/$1"
  DATA="$H/Library/Application Support/Quellmark"
  INSTANCE="$(instance_dir_of "$DATA")"
  HOMES+=("$H")
  AS_USER=(env HOME="$H" XDG_CONFIG_HOME="$H/.config" XDG_RUNTIME_DIR="$H/runtime")
  mkdir -p "$H/runtime" "$DATA"
  chmod 700 "$H/runtime"
  cat >"$DATA/config.json" <<'JSON'
{"projects":[{"name":"Thesis","folder":"","url":"","mode":"building"}],"blocks_seeded":true}
JSON
}
log_count() { if [ -f "$DATA/sessions.jsonl" ]; then wc -l <"$DATA/sessions.jsonl"; else echo 0; fi; }
logged() { [ "$(log_count)" = "$1" ]; }
in_session() { [ -f "$DATA/session.json" ]; }
no_session() { [ ! -f "$DATA/session.json" ]; }
