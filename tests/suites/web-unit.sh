#!/usr/bin/env bash
# The page's unit tests (vitest in jsdom; a Svelte warning fails the test that printed it) and its type check
# (svelte-check). Ends with "N passed, N failed"; exits non-zero on any failure.
set -uo pipefail
cd "$(dirname "$0")/../../web"

if [ ! -d node_modules ]; then
  npm ci --no-audit --no-fund || { echo "npm ci failed"; echo "web-unit: 0 passed, 1 failed"; exit 1; }
fi

report="$(mktemp)"
trap 'rm -f "$report"' EXIT
TZ=Europe/Berlin npx --no-install vitest run ${JOBS:+--maxWorkers="$JOBS"} --reporter=default --reporter=json --outputFile.json="$report"
rc=$?

counts="$(node -e '
  try {
    const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
    // A file that fails to load has no test results but still counts as a failure.
    const broken = r.testResults.filter((f) => f.status === "failed" && f.assertionResults.length === 0).length;
    console.log(r.numPassedTests, r.numFailedTests + broken);
  } catch { console.log("0 1"); }
' "$report")"
read -r passed failed <<<"$counts"
if [ "$rc" -ne 0 ] && [ "$failed" -eq 0 ]; then failed=1; fi

# The page's types (JSDoc on the native side's answers and records) and the compiler's warnings: one more check.
# Without colour: under CI its closing colour code would otherwise lead the summary line below.
if NO_COLOR=1 npm run --silent check -- --output human; then
  passed=$((passed + 1))
else
  echo "svelte-check found type errors or Svelte warnings (above)"
  failed=$((failed + 1))
fi
echo "web-unit: $passed passed, $failed failed"
[ "$rc" -eq 0 ] && [ "$failed" -eq 0 ]
