#!/usr/bin/env bash
# The desktop client against the real back-end: a throw-away PostgreSQL 15 with the back-end's
# schema, the stand-in for the hosted service's authentication and REST layers in front of it
# (quellmark-standin), and tests/standin/client_test.py driving the client's calls and two
# instances of the real core (quellmark-harness) through them. The server and the stand-in are
# stopped on every way out. Ends with "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib/build-dir.sh
STANDIN="$BUILD_DIR/tests/standin/quellmark-standin"
HARNESS="$BUILD_DIR/tests/harness/quellmark-harness"
source tests/suites/lib/postgres.sh

summary_failed() {
  echo "backend-client: 0 passed, 1 failed"
  exit 1
}

standin_pid=""
stop_all() {
  if [ -n "$standin_pid" ]; then
    kill "$standin_pid" 2>/dev/null
    wait "$standin_pid" 2>/dev/null
  fi
  pg_stop
}
trap stop_all EXIT
trap "exit 1" INT TERM HUP

if [ ! -x "$STANDIN" ] || [ ! -x "$HARNESS" ]; then
  echo "build $STANDIN and $HARNESS first (scripts/build)"
  summary_failed
fi
pg_start || summary_failed
pg_schema >/dev/null || summary_failed

KEY="standin-public-key"
"$STANDIN" --socket "$PG_SOCK" --public-key "$KEY" >"$PG_WORK/standin.out" 2>"$PG_WORK/standin.err" &
standin_pid=$!
port=""
for _ in $(seq 100); do
  port="$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$PG_WORK/standin.out")"
  [ -n "$port" ] && break
  kill -0 "$standin_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$port" ]; then
  cat "$PG_WORK/standin.err"
  summary_failed
fi

python3 tests/standin/client_test.py "http://127.0.0.1:$port" "$KEY" "$PG_SOCK" "$HARNESS" 2>&1 |
  sed 's/^\([0-9]* passed, [0-9]* failed\)$/backend-client: \1/'
rc=${PIPESTATUS[0]}
exit "$rc"
