#!/usr/bin/env bash
# One instance per data folder, whatever state its instance folder is found in, with the real
# executable under Xvfb and a temporary HOME:
#   - an instance folder open to others (0755, as a copy made under umask 022 leaves it) is
#     made private again: "quellmark --start Thesis building" runs the session, a later
#     "quellmark --end" (after the folder was loosened once more) hands over and ends it, the
#     session is logged once, and no launch stays running beside the first;
#   - an instance folder that is a link cannot be made safe: every launch says why on its
#     standard error and exits non-zero before it reads or writes a record (a dead run's crash
#     record stays as it was, nothing is logged, nothing is made through the link);
#   - twenty "quellmark --start Thesis building" at once on a loaded machine while the first
#     launch is still starting (its display not answering yet): every one reaches it and waits
#     for that start-up to be over, then exits 0; the one instance acts on them (the session
#     runs), and none runs on beside it;
#   - "--start P0" ... "--start P19", handed over one after another while the first launch is
#     still starting, are acted on in that order once it has started;
#   - storms of launches with a quit in the middle: each launch that exits 0 was acted on, once;
#     the others say why;
#   - a HOME too long for the socket's path to fit a socket address, and launches whose TMPDIRs
#     differ: the second hands over to the first and exits 0, and the session is logged once;
#     the socket stays in the data folder, and another user's folder where an earlier version
#     put it keeps no launch from starting;
#   - that HOME reached by a later "--end" through a link, or spelled with "//" or "/./": it
#     hands over, exits 0 and ends the session, logged once;
#   - an instance of the earlier version, which answered a launch with one byte and closed:
#     the launch takes that as done and exits 0.
# Ends with "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/../.."
ROOT="$PWD"
source "$ROOT/scripts/lib/build-dir.sh"
BIN="$BUILD_DIR/quellmark"

source "$ROOT/tests/suites/lib/xvfb.sh"
xvfb_enter gui-instance "$BIN" "$@"

source "$ROOT/tests/suites/lib/instance-home.sh"
TAKEN=""  # another user's folder the suite makes in /tmp, which goes with it
trap 'rm -rf "${TAKEN:-/nonexistent}"; cleanup' EXIT

launch() {  # a launch in the foreground; one that runs on as an instance is ended at 10 s (124)
  timeout 10 "${AS_USER[@]}" "$BIN" "$@" >>"$WORK/launch.out" 2>"$WORK/launch.err"
}
mode_of() { stat -c %a "$1"; }

# --- An instance folder open to others.
make_home loose
mkdir -m 755 "$INSTANCE"
"${AS_USER[@]}" "$BIN" --start Thesis building >"$WORK/app.log" 2>&1 &
APP_PID=$!
check "a first launch with --start runs the session" wait_for 20 in_session
check "  and made the instance folder private" test "$(mode_of "$INSTANCE")" = 700
chmod 755 "$INSTANCE"
launch --end
check "--end, the folder loosened again, hands over and exits 0" test "$?" = 0
check "  the running instance ends the session" wait_for 10 logged 1
check "  and its record is gone" no_session
check "  the first instance runs on" kill -0 "$APP_PID"
end_program "$APP_PID" >/dev/null
APP_PID=""
check "the session is logged once, also after the instance ends" logged 1

# --- An instance folder that is a link.
make_home linked
mkdir -m 700 "$WORK/elsewhere"
ln -s "$WORK/elsewhere" "$INSTANCE"
# A dead run's crash record: a launch that went on would recover it.
RECORD='{"project":"Thesis","mode":"building","started":1750000000,"hidden":[],"dock_was":null,"origin":1750000000}'
printf '%s' "$RECORD" >"$DATA/session.json"
before="$(cd "$DATA" && ls -la --time-style=+%s.%N . && md5sum config.json session.json)"
for args in "--start Thesis building" "--end"; do
  # shellcheck disable=SC2086
  launch $args
  rc=$?
  check "$args with the folder a link exits non-zero at once" test "$rc" != 0 -a "$rc" != 124
  check "  saying why on its standard error" \
    grep -q "cannot make sure it runs only once.*$(basename "$INSTANCE") is a link" "$WORK/launch.err"
done
after="$(cd "$DATA" && ls -la --time-style=+%s.%N . && md5sum config.json session.json)"
check "  touching no record" test "$before" = "$after"
check "  logging nothing" logged 0
check "  making nothing through the link" test -z "$(ls -A "$WORK/elsewhere")"

# --- Launches while the first one is still starting, every core kept busy. The first launch's
# display server is stopped, so its start-up waits in opening the display, past the time a
# later launch waits for its answer.
make_home burst
own_display burst-display
kill -STOP "$OWN_DISPLAY_PID"
"${ON_OWN_DISPLAY[@]}" "${AS_USER[@]}" "$BIN" --background >"$WORK/burst-first.log" 2>&1 &
APP_PID=$!
listening() { [ -S "$SOCKET" ]; }
check "the first launch takes the instance and is starting" wait_for 10 listening
BURNERS=()
for _ in $(seq "$(nproc)"); do
  (while :; do :; done) &
  BURNERS+=($!)
done
BACKGROUND+=("${BURNERS[@]}")
LAUNCHES=()
for i in $(seq 20); do
  "${ON_OWN_DISPLAY[@]}" "${AS_USER[@]}" "$BIN" --start Thesis building >"$WORK/burst-$i.out" 2>"$WORK/burst-$i.err" &
  LAUNCHES+=($!)
done
running() { kill -0 "$1" 2>/dev/null && [[ "$(ps -o stat= -p "$1")" != Z* ]]; }
all_ended() {
  local pid
  for pid in "${LAUNCHES[@]}"; do running "$pid" && return 1; done
  return 0
}
none_ended() {
  local pid
  for pid in "${LAUNCHES[@]}"; do running "$pid" || return 1; done
}
check "twenty launches at once all reach it while it is still starting" wait_for 20 launches_connected 20 "${LAUNCHES[@]}"
check "  and wait for its start-up to be over" none_ended
kill -CONT "$OWN_DISPLAY_PID"
check "  which over, they end" wait_for 30 all_ended
statuses=""
for pid in "${LAUNCHES[@]}"; do
  wait "$pid"
  statuses+="$? "
done
kill "${BURNERS[@]}"
wait "${BURNERS[@]}" 2>/dev/null
check "  and each exits 0" test "$statuses" = "$(printf '0 %.0s' $(seq 20))"
check "  saying nothing" eval '! cat "$WORK"/burst-*.err | grep -q .'
check "  once started, the instance acts on them: the session runs" wait_for 30 in_session
check "  and it is the one instance left" kill -0 "$APP_PID"
launch --end
check "  which a later launch ends" wait_for 10 no_session
end_program "$APP_PID" >/dev/null
APP_PID=""

# --- Launches acted on in the order they came. The first launch is held in its start-up as
# above. "--start P0" ... "--start P19" are handed over as a launch does, each once the one
# before has been told its message arrived (a launch itself says nothing then, and waits).
# Acted on in that order, P0 takes the start; each later one finds a start under way (and is
# dropped) or ends the session before and starts its own: the sessions logged are of launches
# in increasing order, from P0.
make_home order
own_display order-display
kill -STOP "$OWN_DISPLAY_PID"
"${ON_OWN_DISPLAY[@]}" "${AS_USER[@]}" "$BIN" --background >"$WORK/order-first.log" 2>&1 &
APP_PID=$!
check "the first launch takes the instance and is starting" wait_for 10 listening
# hand_over <answers file> <argument...>: hands the arguments over at the socket as a launch
# does, and writes the instance's answers to the file as they come: "3" once the message has
# arrived, "2" once it has been acted on. It connects from the socket's folder by the socket's
# name: the whole path, under a long TMPDIR, is too long for a socket address.
hand_over() {
  python3 - "$SOCKET" "$@" <<'PY'
import json, os, socket, struct, sys
path, out, args = sys.argv[1], sys.argv[2], sys.argv[3:]
body = json.dumps({"args": ["quellmark"] + args, "cwd": "/"}).encode()
folder, name = os.path.split(path)
os.chdir(folder)
s = socket.socket(socket.AF_UNIX)
s.connect(name)
s.sendall(struct.pack(">I", len(body)) + body)
with open(out, "w") as f:
    while True:
        b = s.recv(1)
        f.write(b.decode() if b else "")
        f.flush()
        if b != b"3":
            break
PY
}
answered() { [ "$(cat "$1" 2>/dev/null)" = "$2" ]; }
HANDED=()
arrived=0
for i in $(seq 0 19); do
  hand_over "$WORK/order-$i" --start "P$i" building &
  HANDED+=($!)
  wait_for 10 answered "$WORK/order-$i" 3 && arrived=$((arrived + 1))
done
BACKGROUND+=("${HANDED[@]}")
check "--start P0 ... P19 handed over one after another: each arrives, and waits" test "$arrived" = 20
kill -CONT "$OWN_DISPLAY_PID"
all_taken() {
  local i
  for i in $(seq 0 19); do answered "$WORK/order-$i" 32 || return 1; done
}
check "  each is acted on once the start-up is over" wait_for 30 all_taken
# The projects of the sessions logged, then of the one running.
sessions_in_order() {
  python3 - "$DATA" <<'PY'
import json, os, sys
data = sys.argv[1]
names = []
if os.path.exists(os.path.join(data, "sessions.jsonl")):
    names += [json.loads(l)["project"] for l in open(os.path.join(data, "sessions.jsonl")) if l.strip()]
if os.path.exists(os.path.join(data, "session.json")):
    names.append(json.load(open(os.path.join(data, "session.json")))["project"])
print(" ".join(names))
PY
}
check "  once started, the instance runs a session" wait_for 30 in_session
# An --end comes after them all, so once it has ended the session every launch before it has
# been acted on, and the log holds each session it started.
launch --end
check "  which a later launch ends" wait_for 10 no_session
order="$(sessions_in_order)"
from_p0_up() {
  python3 -c 'import sys; n = [int(w[1:]) for w in sys.argv[1:]]; sys.exit(not (n and n[0] == 0 and n == sorted(set(n))))' $order
}
check "  of the launches in the order they came, from P0 (found: $order)" from_p0_up
end_program "$APP_PID" >/dev/null
APP_PID=""

# --- Storms of launches with a quit in the middle. Sixty launches 20 ms apart, in turn
# "--start P<n> building", "--end", plain and "--end"; at the 26th the instance is told to quit
# (SIGTERM). In the second storm the instance is held (SIGSTOP) from the 16th until that quit,
# so that the launches meanwhile wait all together, read only as it quits. Each launch exits 0,
# its command acted on, or 1 with a sentence; one that found no instance left may become the
# next (it runs on until it is told to quit). A "--start P<n>" that exited 0 started its
# session, which the history holds once, as soon as a later launch has taken up what a quit
# left; no session is there twice.
storm() {  # storm NAME HELD(yes/no)
  local name="$1" held="$2" i pid rc
  make_home "storm-$name"
  "${AS_USER[@]}" "$BIN" --background >"$WORK/storm-$name.log" 2>&1 &
  APP_PID=$!
  wait_for 10 listening
  launch --end
  check "storm $name: the instance is up" test "$?" = 0
  local pids=() args=()
  for i in $(seq 0 59); do
    case $((i % 4)) in
      0) args=(--start "P$i" building) ;;
      2) args=() ;;
      *) args=(--end) ;;
    esac
    [ "$held" = yes ] && [ "$i" = 16 ] && kill -STOP "$APP_PID"
    if [ "$i" = 26 ]; then
      kill -TERM "$APP_PID"
      kill -CONT "$APP_PID"
    fi
    "${AS_USER[@]}" "$BIN" "${args[@]}" >"$WORK/storm-$name-$i.out" 2>"$WORK/storm-$name-$i.err" &
    pids+=($!)
    sleep 0.02
  done
  BACKGROUND+=("${pids[@]}")
  await_end "$APP_PID"
  check "  the instance told to quit ends with 0" test "$?" = 0
  APP_PID=""
  local deadline=$((SECONDS + 30)) left
  while :; do
    left=0
    for pid in "${pids[@]}"; do running "$pid" && left=$((left + 1)); done
    [ "$left" -le 1 ] || [ "$SECONDS" -ge "$deadline" ] && break
    sleep 0.2
  done
  local acted=() told=0 unsaid=() i_pid
  for i in $(seq 0 59); do
    i_pid="${pids[$i]}"
    if running "$i_pid"; then
      # The next instance: told to quit, it ends as an instance does.
      end_program "$i_pid" >/dev/null
      rc=$?
      [ "$rc" = 0 ] || unsaid+=("$i (left running, then $rc)")
      continue
    fi
    wait "$i_pid"
    rc=$?
    if [ "$rc" = 0 ]; then
      [ $((i % 4)) = 0 ] && acted+=("P$i")
    elif [ "$rc" = 1 ] && [ -s "$WORK/storm-$name-$i.err" ]; then
      told=$((told + 1))
    else
      unsaid+=("$i ($rc)")
    fi
  done
  check "  each launch exits 0 or 1 with a sentence (not so: ${unsaid[*]})" test "${#unsaid[@]}" = 0
  # What a quit left is taken up by the next instance's start-up, which a later launch waits for.
  "${AS_USER[@]}" "$BIN" --background >>"$WORK/storm-$name.log" 2>&1 &
  APP_PID=$!
  wait_for 10 listening
  launch --end
  end_program "$APP_PID" >/dev/null
  APP_PID=""
  local history
  history="$(python3 -c 'import json, sys
print(" ".join(json.loads(l)["project"] for l in open(sys.argv[1]) if l.strip()))' "$DATA/sessions.jsonl")"
  local missing=() p
  for p in "${acted[@]}"; do
    [ "$(tr ' ' '\n' <<<"$history" | grep -cx "$p")" = 1 ] || missing+=("$p")
  done
  check "  each --start that exited 0 (${#acted[@]}; $told launches told why) is in the history once (not so: ${missing[*]})" \
    test "${#missing[@]}" = 0
  check "  no session is there twice (history: $history)" test -z "$(tr ' ' '\n' <<<"$history" | sort | uniq -d)"
}
storm free no
storm held yes

# --- A HOME of 110 characters and more: the socket's path is too long for a socket address,
# and it stays in the data folder all the same. Launches whose TMPDIRs differ must meet one
# instance; two would each take the other's live session record for a dead run's and log the
# session twice.
make_home "long-home-$(printf 'h%.0s' $(seq 100))"
mkdir -p "$WORK/t1" "$WORK/t2"
"${AS_USER[@]}" TMPDIR="$WORK/t1" "$BIN" --start Thesis building >"$WORK/long-home.log" 2>&1 &
APP_PID=$!
check "a long HOME: a first launch (one TMPDIR) runs the session" wait_for 20 in_session
check "  its socket is in the data folder" test -S "$SOCKET" -a "${SOCKET#"$DATA"/}" != "$SOCKET"
TMPDIR="$WORK/t2" launch --background
check "  a launch with another TMPDIR hands over and exits 0" test "$?" = 0
check "  the session runs on, not logged" eval 'in_session && logged 0'
check "  the first instance runs on" kill -0 "$APP_PID"
TMPDIR="$WORK/t2" launch --end
check "  --end with the other TMPDIR ends it" wait_for 10 logged 1
end_program "$APP_PID" >/dev/null
APP_PID=""
check "  the session is logged once, also after the instance ends" logged 1
check "  which leaves no socket" test ! -e "$SOCKET"

# --- Another user's folder where an earlier version put the socket of a long HOME: the short
# folder under /tmp named after the user and the data folder (FNV-1a of its path), which anyone
# can work out and make first. Open to all and another user's, it keeps no launch from starting.
if [ "$(id -u)" = 0 ]; then
  TAKEN="/tmp/$(python3 - "$DATA" "$(id -u)" <<'PY'
import os, sys
h = 1469598103934665603
for c in os.path.realpath(sys.argv[1]).encode():
    h = ((h ^ c) * 1099511628211) % 2**64
print("quellmark-%s-%016x" % (sys.argv[2], h))
PY
)"
  rm -rf "$TAKEN"
  setpriv --reuid=65534 --regid=65534 --clear-groups mkdir -m 777 "$TAKEN"
  before="$(log_count)"
  "${AS_USER[@]}" "$BIN" --start Thesis building >>"$WORK/long-home.log" 2>&1 &
  APP_PID=$!
  check "another user's folder at $TAKEN: a first launch runs the session" wait_for 20 in_session
  launch --end
  check "  --end hands over and exits 0" test "$?" = 0
  check "  and the session is logged once" wait_for 10 logged $((before + 1))
  end_program "$APP_PID" >/dev/null
  APP_PID=""
  check "  the other user's folder is left as it was" test "$(stat -c '%u %a' "$TAKEN")" = "65534 777"
  rm -rf "$TAKEN"
else
  echo "skip another user's folder where an earlier version put the socket (needs root)"
fi

# --- The same long HOME spelled otherwise by a later launch: through a link to it, with "//"
# and with "/./" in its path. Each names the one data folder, so each meets its instance.
LONG_NAME="${H#"$WORK"/}"
ln -s "$H" "$WORK/link-to-long-home"
for spelled in "$WORK/link-to-long-home" "$WORK//$LONG_NAME" "$WORK/./$LONG_NAME"; do
  before="$(log_count)"
  "${AS_USER[@]}" "$BIN" --start Thesis building >>"$WORK/long-home.log" 2>&1 &
  APP_PID=$!
  check "a long HOME: a first launch through its own path runs the session" wait_for 20 in_session
  timeout 10 env HOME="$spelled" XDG_CONFIG_HOME="$spelled/.config" XDG_RUNTIME_DIR="$H/runtime" "$BIN" --end \
    >>"$WORK/launch.out" 2>"$WORK/launch.err"
  check "  --end with HOME=$spelled hands over and exits 0" test "$?" = 0
  check "  and the running instance ends the session" wait_for 10 logged $((before + 1))
  end_program "$APP_PID" >/dev/null
  APP_PID=""
  check "  which is logged once" logged $((before + 1))
done

# --- An instance of the earlier version: it held the lock and listened where this one does, and
# answered a launch, once it had read the whole message, with one byte ("1"), and closed; it
# acted on the launch afterwards. A launch of this version takes that as done. It binds its
# socket in its folder by the socket's name, as the whole path may be too long for an address.
make_home earlier
python3 - "$INSTANCE" "$WORK/earlier-heard" <<'PY' &
import fcntl, os, socket, struct, sys
folder, heard = sys.argv[1], sys.argv[2]
os.makedirs(folder, mode=0o700, exist_ok=True)
os.chdir(folder)
lock = open("instance.lock", "a")
fcntl.flock(lock, fcntl.LOCK_EX)
s = socket.socket(socket.AF_UNIX)
s.bind("instance.sock")
s.listen()
c, _ = s.accept()
n = struct.unpack(">I", c.recv(4, socket.MSG_WAITALL))[0]
body = c.recv(n, socket.MSG_WAITALL)
c.sendall(b"1")
c.close()
with open(heard, "wb") as f:
    f.write(body)
PY
BACKGROUND+=($!)
check "an instance of the earlier version listens" wait_for 10 test -S "$SOCKET"
launch --end
check "  a launch handed over to it (one byte, then closed) exits 0" test "$?" = 0
check "  saying nothing" test ! -s "$WORK/launch.err"
check "  and the earlier instance has its command" wait_for 5 grep -q '"--end"' "$WORK/earlier-heard"

echo "gui-instance: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
