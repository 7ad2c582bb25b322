// One browser for a whole run of checks, which comes back when it goes: a browser that exits (a crash, or the system
// killing it on a loaded machine) is named with its cause, a new one takes its place, and the check it took down runs
// once more on the new one. A check whose browser goes twice fails. Without this, one exit would fail every check
// after it and nothing would say why.

// How long a check that failed on a closed browser waits for the browser's process to end, so that its cause can be
// named; one whose connection closed is taken for gone all the same.
const EXIT_WAIT_MS = 10_000;

// How a browser ended, in a few words.
function how({ pid, code, signal }) {
  const end =
    signal ? `was killed by signal ${signal}` : code === null ? 'closed its connection' : `exited with code ${code}`;
  return `the browser (pid ${pid ?? '?'}) ${end}`;
}

// Why a browser went: how it ended, then its last lines.
function exitCause(cause) {
  const { lines = [] } = cause;
  if (!lines.length) return `${how(cause)}; it wrote nothing`;
  return `${how(cause)}; its last lines:\n${lines.map((l) => `       ${l}`).join('\n')}`;
}

const closedTarget = (e) => /has been closed|Target crashed|Browser closed|disconnected/i.test(String(e?.message ?? e));

// `launch`: starts a browser ({ context, process, close }, as launchChromium gives it); `prepare(context)`: makes a new
// context ready for the checks (routes, scripts, listeners); `say(line)`: where the keeper tells what happened.
export function keepBrowser({ launch, prepare = async () => {}, say = console.log }) {
  let current = null; // { browser, gone }: `gone` is set once its connection closes or its process ends

  async function start() {
    const browser = await launch();
    const entry = { browser, gone: null };
    browser.process?.exit.then((cause) => {
      entry.gone = cause;
    });
    browser.context.on('close', () => {
      entry.gone ??= { pid: browser.process?.pid, code: null, signal: null, lines: [] };
    });
    current = entry;
    await prepare(browser.context);
    return entry;
  }

  // Ends a browser for good: its folder goes, and so does what is left of its processes (its helpers outlive a main
  // process that was killed; Playwright starts it as the leader of a process group of its own).
  async function discard(entry) {
    if (current === entry) current = null;
    try {
      await entry.browser.close();
    } catch {
      // It is gone already.
    }
    try {
      if (entry.browser.process) process.kill(-entry.browser.process.pid, 'SIGKILL');
    } catch {
      // Nothing of it is left.
    }
  }

  // How `entry`'s browser ended: its process's exit, which can come a moment after its connection closed (and after
  // a call failed on that); without one in time, what is known (null: it runs).
  async function ending(entry) {
    const exit = entry.browser.process ? await settled(entry.browser.process.exit, EXIT_WAIT_MS) : null;
    return exit ?? entry.gone;
  }

  // The running browser; a new one when there is none or it went between checks, which is said.
  async function ready() {
    if (current?.gone) {
      say(`${exitCause(await ending(current))}\n     between checks; a new browser is started`);
      await discard(current);
    }
    return current ?? start();
  }

  return {
    /** The running browser's context (null before the first check). */
    get context() {
      return current?.browser.context ?? null;
    },
    /** The running browser's process id (tests of the keeper kill it). */
    get pid() {
      return current?.browser.process?.pid ?? null;
    },
    /** Runs `fn` on a browser that is running, once more on a new one when its browser goes during it. */
    async run(name, fn) {
      let first = null;
      for (;;) {
        const entry = await ready();
        try {
          return await fn();
        } catch (e) {
          const suspect = entry.gone || closedTarget(e) || entry.browser.context.browser()?.isConnected() === false;
          const cause = suspect ? await ending(entry) : null;
          if (!cause) throw e;
          await discard(entry);
          if (first) {
            throw new Error(`the browser went twice during this check: ${how(first)}, then ${exitCause(cause)}`, {
              cause: e,
            });
          }
          first = cause;
          const why = String(e?.message ?? e).split('\n')[0];
          say(`${exitCause(cause)}\n     during "${name}" (${why}); a new browser is started and the check runs again`);
        }
      }
    },
    async close() {
      if (current) await discard(current);
    },
  };
}

// `promise`'s value when it settles within `ms`, else null.
function settled(promise, ms) {
  let timer;
  const late = new Promise((resolve) => {
    timer = setTimeout(() => resolve(null), ms);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}
