#!/usr/bin/env bash
# The main window's views (kind, history, partner, onboarding, settings) in Debian's headless Chromium, each on its
# own with the bridge mock in place of the native side; screenshots land in the build folder's screenshots/.
# Ends with "N passed, N failed"; exits non-zero on any failure.
set -uo pipefail
cd "$(dirname "$0")/../../web"

fail() { echo "$1"; echo "web-pages: 0 passed, 1 failed"; exit 1; }

[ -x /usr/bin/chromium ] || fail "no /usr/bin/chromium (scripts/install-deps installs it)"
if [ ! -d node_modules ]; then
  npm ci --no-audit --no-fund || fail "npm ci failed"
fi

source ../scripts/lib/build-dir.sh
export SCREENSHOT_DIR="${SCREENSHOT_DIR:-$BUILD_DIR/screenshots}"
timeout 300 node test/browser/pages.js
rc=$?
if [ "$rc" -eq 124 ]; then fail "the page tests timed out"; fi
exit "$rc"
