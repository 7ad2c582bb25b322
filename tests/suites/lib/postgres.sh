# A throw-away PostgreSQL 15 for a test suite: a fresh cluster in a temporary folder, reachable
# only through a Unix socket in that folder (no TCP), with the hosted service's auth stand-in and
# the back-end schema applied to the database "quellmark". Sourced by the suites that need it.
#
#   pg_start        starts it; sets PG_WORK, PG_SOCK and PSQL (psql as the superuser, stopping on
#                   the first error); prints the logs and returns non-zero when it cannot start
#   pg_schema       applies backend/tests/auth_stub.sql, then backend/sql/*.sql in one transaction
#   pg_stop         stops it (immediately) and removes the folder; safe to call twice
#
# The caller stops it on every way out:  trap pg_stop EXIT; trap "exit 1" INT TERM HUP

PGBIN=/usr/lib/postgresql/15/bin
PG_WORK=""
PG_SOCK=""
PG_DATA=""
PSQL=()
_pg_as=()
_pg_started=0

pg_available() {
  [ -x "$PGBIN/initdb" ] && [ -f /usr/share/postgresql/15/extension/pgtap.control ]
}

# Prints a new private folder in $1 for the server: one its account can write in, with a path
# short enough for the server's socket address; fails, leaving nothing behind, when it is not.
_pg_work_dir() {
  local dir
  dir="$(mktemp -d -p "$1")" || return 1
  chmod 700 "$dir"
  [ "$(id -u)" -eq 0 ] && chown postgres: "$dir"
  if [ "${#dir}" -le 90 ] && "${_pg_as[@]}" test -w "$dir"; then
    echo "$dir"
    return 0
  fi
  rm -rf "$dir"
  return 1
}

pg_start() {
  if ! pg_available; then
    echo "PostgreSQL 15 or pgTAP is missing (scripts/install-deps installs them)"
    return 1
  fi
  # initdb refuses to run as root: the server then belongs to the packaged postgres account.
  _pg_as=()
  [ "$(id -u)" -eq 0 ] && _pg_as=(runuser -u postgres --)
  # A TMPDIR that account cannot reach (inside root's home) gives way to /tmp.
  if ! PG_WORK="$(_pg_work_dir "${TMPDIR:-/tmp}")" && ! PG_WORK="$(_pg_work_dir /tmp)"; then
    PG_WORK=""
    echo "no temporary folder the database server can use, in ${TMPDIR:-/tmp} or /tmp"
    return 1
  fi
  PG_DATA="$PG_WORK/data"
  PG_SOCK="$PG_WORK"
  if ! "${_pg_as[@]}" "$PGBIN/initdb" -D "$PG_DATA" -U postgres --auth=trust -E UTF8 --locale=C.UTF-8 \
    >"$PG_WORK/initdb.log" 2>&1; then
    cat "$PG_WORK/initdb.log"
    return 1
  fi
  # No TCP at all: the only way in is the socket in the private folder.
  if ! "${_pg_as[@]}" "$PGBIN/pg_ctl" -D "$PG_DATA" -w -t 60 -l "$PG_WORK/server.log" \
    -o "-c listen_addresses='' -c unix_socket_directories='$PG_SOCK' -c fsync=off -c timezone=UTC" \
    start >/dev/null 2>&1; then
    cat "$PG_WORK/server.log"
    return 1
  fi
  _pg_started=1
  PSQL=("$PGBIN/psql" -X -q -h "$PG_SOCK" -U postgres -v ON_ERROR_STOP=1)
  "${PSQL[@]}" -d postgres -c 'create database quellmark' >/dev/null
}

# The hosted service's part first, then the schema exactly as a project gets it.
pg_schema() {
  "${PSQL[@]}" -d quellmark -f backend/tests/auth_stub.sql &&
    "${PSQL[@]}" -d quellmark -1 $(printf -- '-f %s ' backend/sql/*.sql)
}

pg_stop() {
  if [ "$_pg_started" -eq 1 ]; then
    "${_pg_as[@]}" "$PGBIN/pg_ctl" -D "$PG_DATA" -m immediate -w stop >/dev/null 2>&1
    _pg_started=0
  fi
  [ -n "$PG_WORK" ] && rm -rf "$PG_WORK"
  PG_WORK=""
}
