#!/usr/bin/env bash
# The hosted back-end's SQL on a real PostgreSQL 15: a throw-away server on a private socket in a
# temporary folder, the stand-in for the hosted service's auth schema, the schema applied to the
# empty database, then every backend/tests/t_*.sql (pgTAP, each file one rolled-back transaction,
# its checks made as the `authenticated` and `anon` roles). The server is stopped on every way out.
# Ends with "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/../.."
ROOT="$PWD"
PGBIN=/usr/lib/postgresql/15/bin

passed=0
failed=0
finish() {
  echo "backend-sql: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit
}

if [ ! -x "$PGBIN/initdb" ] || [ ! -f /usr/share/postgresql/15/extension/pgtap.control ]; then
  echo "PostgreSQL 15 or pgTAP is missing (scripts/install-deps installs them)"
  failed=1
  finish
fi

WORK="$(mktemp -d)"
chmod 700 "$WORK"
# initdb refuses to run as root: the server then belongs to the packaged postgres account.
AS=()
if [ "$(id -u)" -eq 0 ]; then
  chown postgres: "$WORK"
  AS=(runuser -u postgres --)
fi
DATA="$WORK/data"
SOCK="$WORK"
started=0
cleanup() {
  if [ "$started" -eq 1 ]; then
    "${AS[@]}" "$PGBIN/pg_ctl" -D "$DATA" -m immediate -w stop >/dev/null 2>&1
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT
trap "exit 1" INT TERM HUP

if ! "${AS[@]}" "$PGBIN/initdb" -D "$DATA" -U postgres --auth=trust -E UTF8 --locale=C.UTF-8 \
  >"$WORK/initdb.log" 2>&1; then
  cat "$WORK/initdb.log"
  failed=1
  finish
fi
# No TCP at all: the only way in is the socket in the private folder.
if ! "${AS[@]}" "$PGBIN/pg_ctl" -D "$DATA" -w -t 60 -l "$WORK/server.log" \
  -o "-c listen_addresses='' -c unix_socket_directories='$SOCK' -c fsync=off -c timezone=UTC" \
  start >/dev/null 2>&1; then
  cat "$WORK/server.log"
  failed=1
  finish
fi
started=1

PSQL=("$PGBIN/psql" -X -q -h "$SOCK" -U postgres -v ON_ERROR_STOP=1)
"${PSQL[@]}" -d postgres -c 'create database quellmark' >/dev/null || { failed=1; finish; }
DB=("${PSQL[@]}" -d quellmark)

# The hosted service's part first, then the schema exactly as a project gets it.
if "${DB[@]}" -f backend/tests/auth_stub.sql && "${DB[@]}" -1 $(printf -- '-f %s ' backend/sql/*.sql); then
  echo "ok - the schema applies to an empty database"
  passed=$((passed + 1))
else
  echo "not ok - the schema applies to an empty database"
  failed=$((failed + 1))
  finish
fi
"${DB[@]}" -f backend/tests/helpers.sql >/dev/null || { failed=$((failed + 1)); finish; }

for t in backend/tests/t_*.sql; do
  name="$(basename "$t" .sql)"
  out="$WORK/$name.tap"
  "${DB[@]}" -t -A -f "$t" >"$out" 2>&1
  rc=$?
  # TAP lines, diagnostics and errors; setup statements print their results too, which are noise.
  grep -E '^(ok|not ok|1\.\.|#)|ERROR|psql:' "$out" | sed "s/^/$name: /"
  ok=$(grep -c -E '^ok [0-9]+' "$out")
  bad=$(grep -c -E '^not ok [0-9]+' "$out")
  plan=$(grep -m1 -E '^1\.\.[0-9]+$' "$out" | cut -d. -f3)
  passed=$((passed + ok))
  failed=$((failed + bad))
  # A file that stops early, or runs another number of checks than it planned, fails once more.
  if [ "$rc" -ne 0 ] || [ -z "$plan" ] || [ "$((ok + bad))" -ne "$plan" ]; then
    echo "$name: stopped early or ran $((ok + bad)) of ${plan:-?} planned checks (psql exit $rc)"
    failed=$((failed + 1))
  fi
done

grep -h -o -E '[0-9]+ cross-user attempts, [0-9]+ succeeded' "$WORK"/*.tap
finish
