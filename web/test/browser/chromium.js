// Debian's headless Chromium for the page tests, with a short temporary folder of its own. Chromium keeps its
// singleton socket under TMPDIR, and a socket's path holds at most 107 bytes: under a long TMPDIR it would not start,
// and would leave its folders there. The folder holds the profile too; close() ends the browser and removes it.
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

// `options`: launchPersistentContext's, over the defaults (the flags above; English, in the zone the checks' days are
// set in).
export async function launchChromium(options = {}) {
  // The system's own temporary folder: short wherever TMPDIR points.
  const dir = mkdtempSync('/tmp/quellmark-chromium-');
  const remove = () => rmSync(dir, { recursive: true, force: true });
  let context;
  try {
    context = await chromium.launchPersistentContext(join(dir, 'profile'), {
      executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
      headless: true,
      args: FLAGS,
      locale: 'en-US',
      timezoneId: 'Europe/Berlin',
      ...options,
      env: { ...process.env, TMPDIR: dir },
    });
  } catch (e) {
    remove();
    throw e;
  }
  return {
    context,
    async close() {
      try {
        await context.close();
      } finally {
        remove();
      }
    },
  };
}
