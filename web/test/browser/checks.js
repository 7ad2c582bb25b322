// The small runner shared by the Chromium test programs (the page's own and those against the real core): named
// checks that print "ok", "FAIL" or "skip" lines, the assertions they throw from, and the closing
// "SUITE: N passed, N failed" line whose count sets the exit code.

/** Thrown by a check whose step the program cannot run yet: the check is reported as skipped, not failed. */
export class Skip extends Error {}

export function assert(cond, message) {
  if (!cond) throw new Error(message);
}

export function assertEqual(actual, expected, what) {
  const a = JSON.stringify(actual);
  const b = JSON.stringify(expected);
  if (a !== b) throw new Error(`${what}: expected ${b}, got ${a}`);
}

/**
 * A warning of Svelte's on the console: the page's suites fail on any, so that a new one is not lost among known
 * ones. Its development form names the warning, its production form is a bare link.
 */
export const isSvelteWarning = (text) => /\[svelte\]|svelte\.dev\/e\//.test(String(text ?? ''));

export function createRunner(suite) {
  const results = [];

  /** Records a failure outside any check (the browser or the server did not start). */
  function fail(name, e) {
    results.push(false);
    console.log(`FAIL ${name}\n     ${e?.stack || e}`);
  }

  async function check(name, fn) {
    try {
      await fn();
      results.push(true);
      console.log(`ok   ${name}`);
    } catch (e) {
      if (e instanceof Skip) {
        console.log(`skip ${name}: ${e.message}`);
        return;
      }
      results.push(false);
      console.log(`FAIL ${name}\n     ${String(e?.stack || e).split('\n').slice(0, 5).join('\n     ')}`);
    }
  }

  /** Prints the closing line and exits: non-zero when any check failed. */
  function finish() {
    const passed = results.filter(Boolean).length;
    const failed = results.length - passed;
    console.log(`${suite}: ${passed} passed, ${failed} failed`);
    process.exit(failed ? 1 : 0);
  }

  return { check, fail, finish };
}
