#!/usr/bin/env bash
# The built page in Debian's headless Chromium against the real native core (quellmark-harness).
# Ends with "N passed, N failed"; exits non-zero on any failure.
set -uo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib/build-dir.sh

fail() { echo "$1"; echo "harness-browser: 0 passed, 1 failed"; exit 1; }

HARNESS="$BUILD_DIR/tests/harness/quellmark-harness"
[ -x "$HARNESS" ] || fail "no $HARNESS (scripts/build builds it)"
[ -x /usr/bin/chromium ] || fail "no /usr/bin/chromium (scripts/install-deps installs it)"
[ -d web/node_modules/playwright-core ] || fail "no playwright-core in web/node_modules (scripts/install-deps)"

timeout 300 node tests/harness/browser_test.mjs "$HARNESS" web
rc=$?
if [ "$rc" -eq 124 ]; then fail "the browser tests timed out"; fi
exit "$rc"
