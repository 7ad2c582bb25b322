#!/usr/bin/env bash
# Usage: with-bus.sh COMMAND [ARG...]
# Runs COMMAND on a D-Bus session bus of its own (dbus-run-session) and exits with COMMAND's
# status. The services that bus starts when a program asks for them (the accessibility bus and
# its registry, the settings service) get a home and XDG folders of their own, in a temporary
# folder that goes with the bus: they start with the environment the bus started in, the user's,
# and would keep their sockets and caches in the user's home (.cache/at-spi, .cache/dconf)
# whenever no runtime folder is set. COMMAND keeps the environment it was given.
set -u
# In /tmp whatever TMPDIR says: the accessibility bus's socket is in the runtime folder, and a
# socket's path holds at most 107 bytes.
own="$(mktemp -d /tmp/quellmark-bus.XXXXXX)" || exit 1
trap 'rm -rf "$own"' EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
mkdir -m 700 "$own/home" "$own/runtime" || exit 1

# The services' environment is set before COMMAND runs, so before anything can ask for one.
dbus-run-session -- bash -c '
  h="$1/home"
  dbus-update-activation-environment HOME="$h" XDG_CONFIG_HOME="$h/.config" XDG_CACHE_HOME="$h/.cache" \
    XDG_DATA_HOME="$h/.local/share" XDG_STATE_HOME="$h/.local/state" XDG_RUNTIME_DIR="$1/runtime" || exit 1
  shift
  exec "$@"
' with-bus "$own" "$@"
