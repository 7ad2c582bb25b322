# Sourced by a GUI suite of the real executable once it is inside its display (after
# xvfb_enter): a work folder that goes with the suite, the instance it runs in the background
# (APP_PID, ended when the suite exits however it exits), a HOME with the settings of one
# project, what the suite asks of that HOME's records, and displays of a test's own.
# BACKGROUND holds the ids of other processes a suite starts in the background: they go with
# it too.
export WEBKIT_DISABLE_DMABUF_RENDERER=1
WORK="$(mktemp -d)"
APP_PID=""
BACKGROUND=()
cleanup() {
  [ -n "$APP_PID" ] && end_program "$APP_PID" >/dev/null
  local pid
  for pid in "${BACKGROUND[@]}"; do
    kill -CONT "$pid" 2>/dev/null  # one stopped would not end
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  rm -rf "$WORK"
}
trap cleanup EXIT
source "$ROOT/tests/webview_gtk/x11_checks.bash"
source "$ROOT/scripts/lib/virtual-display.sh"
source "$ROOT/tests/suites/lib/instance-dir.sh"

# own_display NAME: a virtual display beside the suite's, for a test that stops or kills its
# server (OWN_DISPLAY_PID) under a program; ON_OWN_DISPLAY runs a command on it. The suite's
# queries stay on the suite's display; the server goes with the suite.
own_display() {
  local display="$DISPLAY" auth="$XAUTHORITY"
  mkdir -p "$WORK/$1"
  display_start "$WORK/$1" || return 1
  ON_OWN_DISPLAY=(env DISPLAY="$DISPLAY" XAUTHORITY="$XAUTHORITY")
  OWN_DISPLAY_PID="$DISPLAY_PID"
  BACKGROUND+=("$DISPLAY_PID")
  DISPLAY_PID=""
  export DISPLAY="$display" XAUTHORITY="$auth"
}

# make_home NAME: a HOME ($H, under the work folder) with the settings of one project, Thesis;
# DATA is its data folder, INSTANCE the folder of the program's instance for it and SOCKET
# the instance's socket in it. AS_USER runs a command as the user of that HOME, in the same
# process (env execs it), so that $! after `"${AS_USER[@]}" "$BIN" ... &` is the program's
# own id.
make_home() {
  H="$WORK/$1"
  DATA="$H/Library/Application Support/Quellmark"
  INSTANCE="$(instance_dir_of "$DATA")"
  SOCKET="$INSTANCE/instance.sock"
  AS_USER=(env HOME="$H" XDG_CONFIG_HOME="$H/.config" XDG_RUNTIME_DIR="$H/runtime")
  mkdir -p "$H/runtime" "$DATA"
  chmod 700 "$H/runtime"
  cat >"$DATA/config.json" <<'JSON'
{"projects":[{"name":"Thesis","folder":"","url":"","mode":"building"}],"blocks_seeded":true}
JSON
}
# launches_connected N PID...: at least N of the launches PID... are connected to an instance,
# accepted or waiting to be: /proc/net/unix shows the socket a launch holds as connected ("03").
# Seen from the launches' side: the instance's side shows the name its socket was bound by,
# which for a path too long for a socket address (a long TMPDIR) is the route through its
# folder, "/proc/self/fd/<n>/instance.sock", and not the path. Before it hands over, a launch
# holds no other socket.
launches_connected() {
  local want="$1" pid inodes=""
  shift
  for pid in "$@"; do
    inodes+=" $(readlink /proc/"$pid"/fd/* 2>/dev/null | sed -n 's/^socket:\[\([0-9]*\)\]$/\1/p')"
  done
  [ "$(awk -v inodes="$inodes" 'BEGIN { split(inodes, i, " "); for (k in i) held[i[k]] = 1 }
    NR > 1 && $6 == "03" && ($7 in held)' /proc/net/unix | wc -l)" -ge "$want" ]
}
log_count() { if [ -f "$DATA/sessions.jsonl" ]; then wc -l <"$DATA/sessions.jsonl"; else echo 0; fi; }
logged() { [ "$(log_count)" = "$1" ]; }
in_session() { [ -f "$DATA/session.json" ]; }
no_session() { [ ! -f "$DATA/session.json" ]; }
