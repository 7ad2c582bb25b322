#!/usr/bin/env bash
# The built page in Debian's headless Chromium (driven by playwright-core, never a downloaded browser), with the
# bridge mock in place of the native shell, under a long TMPDIR. Ends with "N passed, N failed"; exits non-zero on
# any failure.
set -uo pipefail
cd "$(dirname "$0")/../../web"

fail() { echo "$1"; echo "web-browser: 0 passed, 1 failed"; exit 1; }

[ -x /usr/bin/chromium ] || fail "no /usr/bin/chromium (scripts/install-deps installs it)"
if [ ! -d node_modules ]; then
  npm ci --no-audit --no-fund || fail "npm ci failed"
fi

# Build the page when there is none or when a source is newer than the build.
if [ ! -f dist/index.html ] ||
  [ -n "$(find src public index.html vite.config.js package-lock.json -newer dist/index.html -print -quit)" ]; then
  npm run build --silent || fail "the page did not build"
fi

source ../scripts/lib/build-dir.sh
export SCREENSHOT_DIR="${SCREENSHOT_DIR:-$BUILD_DIR/screenshots}"
# Under a TMPDIR of their own, longer than a socket's path may be: the browser starts all the same
# (it keeps its socket in a short folder of its own) and leaves nothing there.
own_tmp="$(mktemp -d)"
trap 'rm -rf "$own_tmp"' EXIT
long_tmp="$own_tmp/$(printf 't%.0s' $(seq 100))"
mkdir "$long_tmp"
TMPDIR="$long_tmp" timeout 600 node test/browser/run.js
rc=$?
if [ "$rc" -eq 124 ]; then fail "the browser tests timed out"; fi
left="$(ls -A "$long_tmp")"
[ -z "$left" ] || fail "FAIL the browser tests left in TMPDIR: $(echo $left)"
exit "$rc"
