// Debian's headless Chromium for the page tests, with a short temporary folder of its own. Chromium keeps its
// singleton socket under TMPDIR, and a socket's path holds at most 107 bytes: under a long TMPDIR it would not start,
// and would leave its folders there. The folder holds the profile too, and stands in for the user's home; close() ends
// the browser and removes it.
import childProcess from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

// The flags every page test starts it with: headless, as root, and nothing that reaches out to the network (the
// machine's closed network refuses such connections, and the checks must see only the page's own requests).
const FLAGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

// Where the browser and the libraries it loads keep their own files, all inside its folder: it writes its crash
// reports to its default profile's folder whatever profile it runs, and the settings library it reads its proxy from
// leaves a file in the user's cache (or runtime) folder. Nothing of a test run stays in the user's home.
function ownFolders(dir) {
  return {
    TMPDIR: dir,
    HOME: join(dir, 'home'),
    XDG_CONFIG_HOME: join(dir, 'config'),
    XDG_CACHE_HOME: join(dir, 'cache'),
    XDG_DATA_HOME: join(dir, 'data'),
    XDG_STATE_HOME: join(dir, 'state'),
    XDG_RUNTIME_DIR: join(dir, 'runtime'),
  };
}

// How many of the browser's last lines on its standard error are kept to tell why it went.
const KEPT_LINES = 12;

// Playwright keeps the browser's process to itself: the process is caught as Playwright spawns it, so that its id, how
// it ended (its exit code or signal) and the last lines it wrote can tell why a browser went. Only one launch at a time
// replaces the spawn function, and only while it runs.
async function catchingProcess(executable, launch) {
  const spawn = childProcess.spawn;
  let caught = null;
  childProcess.spawn = function (command, ...rest) {
    const child = spawn.call(this, command, ...rest);
    if (!caught && command === executable) caught = watched(child);
    return child;
  };
  try {
    return { value: await launch(), process: caught };
  } finally {
    childProcess.spawn = spawn;
  }
}

// `exit`: resolves once the process has ended, with its id, exit code, signal and last lines.
function watched(child) {
  let text = '';
  child.stderr?.on('data', (data) => {
    text = (text + data).split('\n').slice(-(KEPT_LINES + 1)).join('\n');
  });
  const exit = new Promise((resolve) => {
    child.once('exit', (code, signal) => {
      const lines = text.split('\n').filter((l) => l.trim()).slice(-KEPT_LINES);
      resolve({ pid: child.pid, code, signal, lines });
    });
  });
  return { pid: child.pid, exit };
}

// `options`: launchPersistentContext's, over the defaults (the flags above; English, in the zone the checks' days are
// set in).
export async function launchChromium(options = {}) {
  // The system's own temporary folder: short wherever TMPDIR points.
  const dir = mkdtempSync('/tmp/quellmark-chromium-');
  const remove = () => rmSync(dir, { recursive: true, force: true });
  const executablePath = process.env.CHROMIUM || '/usr/bin/chromium';
  let context;
  let browserProcess;
  try {
    ({ value: context, process: browserProcess } = await catchingProcess(executablePath, () =>
      chromium.launchPersistentContext(join(dir, 'profile'), {
        executablePath,
        headless: true,
        args: FLAGS,
        locale: 'en-US',
        timezoneId: 'Europe/Berlin',
        ...options,
        env: { ...process.env, ...ownFolders(dir) },
      }),
    ));
  } catch (e) {
    remove();
    throw e;
  }
  return {
    context,
    // The browser's process: `pid`, and `exit`, which resolves with { pid, code, signal, lines } once it has ended
    // (null when it could not be caught).
    process: browserProcess,
    async close() {
      try {
        await context.close();
      } finally {
        remove();
      }
    },
  };
}
