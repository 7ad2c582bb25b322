#!/usr/bin/env bash
# The tests leave the user's home as they found it. The programs the suites start that keep
# files of their own in a home run here under a fresh, empty HOME with none of the XDG folders
# set, each as the suites start it:
#   - the browser of the page tests (its launcher in web/test/browser/chromium.js), opening a
#     page: its profile, its crash reports and the settings cache of the libraries it loads;
#   - the real executable on a GUI suite's display and session bus, with a HOME of its own,
#     started, handed a launch and ended;
#   - the GTK test program (test_webview_gtk) on such a display, making its tray;
#   - the benches' display and bus (bench/handover.sh, which the build-dir suite runs): the
#     services the bus starts for the program (the accessibility bus, the settings service),
#     with no runtime folder set;
#   - npm and npx in web/, as scripts/install-deps, the build and the page's suites run them: `npm ci` (a dry run,
#     which reads the lock and the cache but leaves node_modules be), the page's build and the unit suite's vitest.
# After each, that HOME is still empty.
# And the user's own home is as it was before the tests ran: no entry in it written, made or
# removed, at any depth. Nothing is set aside but the folders the test command works in by
# right, should they lie in the home: the checkout, the build folder and the temporary folder.
# What scripts/install-deps runs counts like the rest: npm keeps its cache and logs in web/
# (web/.npmrc), and apt-get writes nothing in a home. scripts/test notes the home before anything
# else runs (`home-untouched.sh --note FILE`, FILE then given as HOME_UNTOUCHED_SINCE) and runs
# this suite last, so that the whole run is watched; run alone, the suite watches its own run.
# (What the user, or another program, writes in the home meanwhile shows too.)
# Ends with "home-untouched: N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/../.."
ROOT="$PWD"

source "$ROOT/scripts/lib/build-dir.sh"

# The user's home as it stands: every entry in it with its type, size and time of last change,
# so that a file written there, or made and removed again (its folder's time), shows. The
# checkout, the build folder and the temporary folder, when they lie in the home, are left out,
# and so are the times and sizes of the folders on the way to them, which change as they are made.
home_state() {
  local home at
  home="$(realpath -e "${HOME:-}" 2>/dev/null)"
  if [ -z "$home" ] || [ ! -d "$home" ]; then
    echo "(no home: HOME=${HOME:-unset})"
    return
  fi
  local skip=() on_the_way=""
  for at in "$ROOT" "$BUILD_DIR" "${TMPDIR:-/tmp}"; do
    at="$(realpath -m "$at")"
    [[ "$at" == "$home"/* ]] || continue
    [ -e "$at" ] && skip+=(\( -samefile "$at" -prune \) -o)
    while [ "$at" != "$home" ]; do
      at="$(dirname "$at")"
      on_the_way+="$at"$'\n'
    done
  done
  # Each entry as "type size time path", the path last: it may hold spaces.
  find "$home" "${skip[@]}" -printf '%y %s %C@ %p\n' 2>/dev/null |
    ON_THE_WAY="$on_the_way" awk '
      BEGIN { n = split(ENVIRON["ON_THE_WAY"], w, "\n"); for (i = 1; i <= n; i++) way[w[i]] = 1 }
      { p = $0; sub(/^[^ ]+ [^ ]+ [^ ]+ /, "", p); if (p in way) print $1, "-", "-", p; else print }' |
    LC_ALL=C sort -k4
}
if [ "${1:-}" = --note ]; then
  home_state >"$2"
  exit
fi
BUILD="$BUILD_DIR"
source "$ROOT/tests/webview_gtk/x11_checks.bash"

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
SINCE="${HOME_UNTOUCHED_SINCE:-}"
if [ -z "$SINCE" ]; then
  SINCE="$WORK/home-before"
  home_state >"$SINCE"
fi
FRESH="$WORK/home"
mkdir -m 700 "$FRESH"
IN_FRESH_HOME=(env -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_DATA_HOME -u XDG_STATE_HOME -u XDG_RUNTIME_DIR
  HOME="$FRESH")
export WEBKIT_DISABLE_DMABUF_RENDERER=1

ran() {  # ran <status> <log>: true for status 0; else shows the log's end
  [ "$1" = 0 ] && return 0
  tail -20 "$2" | sed 's/^/     /'
  return 1
}

home_empty() {  # prints what was left in the home, and empties it for the next piece
  local left
  left="$(cd "$FRESH" && find . -mindepth 1 -maxdepth 4 | head -20)"
  [ -z "$left" ] && return 0
  echo "$left" | sed 's/^/     left: /'
  find "$FRESH" -mindepth 1 -delete
  return 1
}

# --- The page tests' browser.
"${IN_FRESH_HOME[@]}" timeout 120 node --input-type=module -e '
  const { launchChromium } = await import(process.argv[1]);
  const browser = await launchChromium();
  const page = await browser.context.newPage();
  await page.goto("data:text/html,<p>home</p>");
  await browser.close();
' "$ROOT/web/test/browser/chromium.js" >"$WORK/browser.log" 2>&1
check "the page tests' browser opens a page" ran "$?" "$WORK/browser.log"
check "  and leaves the home as it found it" home_empty

# --- The real executable on a GUI suite's display and bus: started with a HOME of its own (as
# the GUI suites give it), a later launch hands "--end" over, then it is ended.
if [ -x "$BUILD/quellmark" ]; then
  APP_HOME="$WORK/app-home"
  mkdir -p "$APP_HOME"
  "${IN_FRESH_HOME[@]}" timeout 120 bash tests/suites/lib/with-display.sh bash tests/suites/lib/with-bus.sh bash -c '
    as_user=(env HOME="$1" XDG_CONFIG_HOME="$1/.config" XDG_RUNTIME_DIR="$1/runtime")
    mkdir -m 700 "$1/runtime"
    "${as_user[@]}" "$2" --background &
    app=$!
    # Up once its tray icon is in place.
    for _ in $(seq 150); do compgen -G "$1/runtime/app.quellmark-*/*.png" >/dev/null && break; sleep 0.2; done
    "${as_user[@]}" "$2" --end || exit 1
    kill -TERM "$app" && wait "$app"
  ' app "$APP_HOME" "$BUILD/quellmark" >"$WORK/app.log" 2>&1
  check "the executable runs on a GUI suite's display" ran "$?" "$WORK/app.log"
  check "  and leaves the home as it found it" home_empty
else
  check "the executable is built ($BUILD/quellmark)" false
fi

# --- The GTK test program on such a display.
if [ -x "$BUILD/tests/webview_gtk/test_webview_gtk" ]; then
  "${IN_FRESH_HOME[@]}" timeout 120 bash tests/suites/lib/with-display.sh bash tests/suites/lib/with-bus.sh \
    "$BUILD/tests/webview_gtk/test_webview_gtk" --gtest_filter='GtkTray.*' >"$WORK/gtk.log" 2>&1
  check "the GTK test program makes its tray" ran "$?" "$WORK/gtk.log"
  check "  and leaves the home as it found it" home_empty
else
  check "the GTK test program is built" false
fi

# --- A bench's display and bus (bench/handover.sh, one run, as the build-dir suite runs it): the
# real executable asks the bus for the accessibility bus and the settings service, and no runtime
# folder is set (xvfb-run sets none).
if [ -x "$BUILD/quellmark" ]; then
  "${IN_FRESH_HOME[@]}" timeout 120 bash bench/handover.sh 1 >"$WORK/bench.log" 2>&1
  grep -q '^--end hand-over over 1 runs: ' "$WORK/bench.log"
  check "a bench runs the executable on its own display and bus" ran "$?" "$WORK/bench.log"
  check "  and leaves the home as it found it" home_empty
fi

# --- npm and npx in web/: their cache, their logs and their check for a newer npm stay out of the home. What the
# environment would tell npm about those is left out, so that the project's own settings are what is checked.
NPM_QUIET=(env -u npm_config_cache -u npm_config_logs_dir -u npm_config_update_notifier)
(
  cd web &&
    "${IN_FRESH_HOME[@]}" "${NPM_QUIET[@]}" npm ci --dry-run --offline &&
    "${IN_FRESH_HOME[@]}" "${NPM_QUIET[@]}" npm run build --silent -- --outDir "$WORK/page" --emptyOutDir &&
    "${IN_FRESH_HOME[@]}" "${NPM_QUIET[@]}" npx --no-install vitest --version
) >"$WORK/npm.log" 2>&1
check "npm ci, the page's build and npx vitest run in web/" ran "$?" "$WORK/npm.log"
check "  and leave the home as they found it" home_empty

# --- The user's own home, over the run.
home_kept() {
  local now="$WORK/home-now"
  home_state >"$now"
  [ -f "$SINCE" ] && cmp -s "$SINCE" "$now" && return 0
  diff <(cat "$SINCE" 2>/dev/null || echo "(not noted)") "$now" | grep '^[<>]' | head -20 |
    sed -e 's/^</     before:/' -e 's/^>/     now:   /'
  return 1
}
check "the user's home (${HOME:-unset}) is as it was before the tests" home_kept

echo "home-untouched: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
