#!/usr/bin/env bash
# The hosted back-end's SQL on a real PostgreSQL 15: a throw-away server on a private socket in a
# temporary folder, the stand-in for the hosted service's auth schema, the schema applied to the
# empty database, then every backend/tests/t_*.sql (pgTAP, each file one rolled-back transaction,
# its checks made as the `authenticated` and `anon` roles). The server is stopped on every way out.
# Ends with "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/../.."
ROOT="$PWD"
source tests/suites/lib/postgres.sh

passed=0
failed=0
finish() {
  echo "backend-sql: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit
}

trap pg_stop EXIT
trap "exit 1" INT TERM HUP
pg_start || { failed=1; finish; }
DB=("${PSQL[@]}" -d quellmark)

if pg_schema; then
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
  out="$PG_WORK/$name.tap"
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

grep -h -o -E '[0-9]+ cross-user attempts, [0-9]+ succeeded' "$PG_WORK"/*.tap
finish
