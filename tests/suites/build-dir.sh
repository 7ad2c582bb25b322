#!/usr/bin/env bash
# BUILD_DIR, relative or absolute, inside the checkout or outside it:
#   - scripts/lib/build-dir.sh, by which every script and suite takes it, makes of each form the
#     one absolute folder it names, exported, whatever the working directory and whatever path
#     the helper is sourced by: a relative one from the checkout's root, an absolute one as it is;
#   - with BUILD_DIR an absolute path outside the checkout (a link, in a folder of this suite's
#     own, to the build folder), a GUI suite (gui-cli) passes, and the GUI suites' helper that
#     asks a built tool where an instance lives (lib/instance-dir.sh) gets an answer, which
#     gui-cli alone would not notice the lack of;
#   - the benches written in Python run the programs of the folder BUILD_DIR names, whether a
#     wrapper exported it (bench/handover.sh) or the script is started alone with a relative one
#     (bench/kill_trials.py): one short run of each, against a folder of programs that note each
#     launch and then become the built ones.
# Ends with "build-dir: N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/../.."
ROOT="$PWD"
source "$ROOT/tests/webview_gtk/x11_checks.bash"

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

# resolves <BUILD_DIR, or "(unset)"> <working directory> <folder>: the helper, sourced there by
# a path relative to it, leaves BUILD_DIR exported as that folder.
resolves() {
  local given="$1" from="$2" want="$3" as=(env BUILD_DIR="$1") helper got
  [ "$given" = "(unset)" ] && as=(env -u BUILD_DIR)
  helper="$(realpath --relative-to="$from" "$ROOT/scripts/lib/build-dir.sh")"
  got="$(cd "$from" && "${as[@]}" bash -c 'source "$1" && printenv BUILD_DIR' _ "$helper")"
  [ "$got" = "$want" ] && return 0
  echo "     got \"$got\""
  return 1
}

# BUILD_DIR | working directory | the folder it names
CASES=(
  "(unset)|$ROOT|$ROOT/build"
  "|$ROOT/web|$ROOT/build"
  "build|$ROOT/web|$ROOT/build"
  "out/debug|/|$ROOT/out/debug"
  "../elsewhere/build|$ROOT/tests|$ROOT/../elsewhere/build"
  "$ROOT/build-other|$ROOT/web|$ROOT/build-other"
  "/tmp/x/build|$ROOT|/tmp/x/build"
)
for case in "${CASES[@]}"; do
  IFS='|' read -r given from want <<<"$case"
  check "BUILD_DIR \"$given\" from $from names $want" resolves "$given" "$from" "$want"
done

# The build folder, reached by an absolute path outside the checkout; the suite run from
# elsewhere than the checkout.
source "$ROOT/scripts/lib/build-dir.sh"
mkdir "$WORK/outside"
ln -s "$BUILD_DIR" "$WORK/outside/build"
(cd "$WORK" && BUILD_DIR="$WORK/outside/build" bash "$ROOT/tests/suites/gui-cli.sh") >"$WORK/gui-cli.log" 2>&1
rc=$?
gui_cli_passed() {
  [ "$rc" = 0 ] && tail -1 "$WORK/gui-cli.log" | grep -qE '^gui-cli: [1-9][0-9]* passed, 0 failed$' && return 0
  grep -E '^FAIL|missing|gui-cli:' "$WORK/gui-cli.log" | tail -10 | sed 's/^/     /'
  return 1
}
check "gui-cli passes with BUILD_DIR $WORK/outside/build, outside the checkout" gui_cli_passed
instance_place_answers() {
  local got
  got="$(BUILD_DIR="$WORK/outside/build" bash -c 'ROOT="$1" && source "$1/tests/suites/lib/instance-dir.sh" &&
    instance_dir_of "$2"' _ "$ROOT" "$WORK/data" 2>&1)" && [ -n "$got" ] && return 0
  echo "     $got"
  return 1
}
check "  and lib/instance-dir.sh's instance_dir_of answers" instance_place_answers

# noting <name> <program>: $WORK/bench-build/<name> notes its launch in $WORK/launches, then runs
# as <program>, the built one.
BENCH_BUILD="$WORK/bench-build"
noting() {
  mkdir -p "$(dirname "$BENCH_BUILD/$1")"
  printf '#!/bin/sh\necho "%s $*" >>"%s"\nexec "%s" "$@"\n' "$1" "$WORK/launches" "$2" >"$BENCH_BUILD/$1"
  chmod +x "$BENCH_BUILD/$1"
}
noting quellmark "$BUILD_DIR/quellmark"
noting tests/harness/quellmark-harness "$BUILD_DIR/tests/harness/quellmark-harness"
# bench_ran <log> <its last line, a pattern> <program>: the bench ended with its figures, and it
# launched <program> of that folder.
bench_ran() {
  tail -1 "$1" | grep -qE "$2" && grep -q "^$3 " "$WORK/launches" 2>/dev/null && return 0
  tail -5 "$1" | sed 's/^/     /'
  echo "     launches noted: $(cat "$WORK/launches" 2>/dev/null | wc -l)"
  return 1
}
(cd "$WORK" && BUILD_DIR="$BENCH_BUILD" timeout 120 bash "$ROOT/bench/handover.sh" 1) >"$WORK/handover.log" 2>&1
check "bench/handover.sh runs the quellmark of BUILD_DIR $BENCH_BUILD" \
  bench_ran "$WORK/handover.log" '^--end hand-over over 1 runs: ' quellmark
rm -f "$WORK/launches"
relative="$(realpath -s --relative-to="$ROOT" "$BENCH_BUILD")"
(cd "$WORK" && BUILD_DIR="$relative" timeout 120 python3 "$ROOT/bench/kill_trials.py" 1) >"$WORK/kill.log" 2>&1
check "bench/kill_trials.py, alone, runs the harness of BUILD_DIR $relative" \
  bench_ran "$WORK/kill.log" '^1/1 recovered' tests/harness/quellmark-harness

echo "build-dir: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
