// The views of the main window in Debian's headless Chromium, each shown on its own with the bridge mock standing in
// for the native side: what a user would see of the kind, history, partner, onboarding and settings pages.
// Screenshots go to $SCREENSHOT_DIR (default: the repository's build/screenshots). Prints "N passed, N failed".
import { mkdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createServer } from 'vite';
import { assertEqual, createRunner, isSvelteWarning } from './checks.js';
import { launchChromium } from './chromium.js';
import { fixtures } from './page-fixtures.js';

const here = dirname(fileURLToPath(import.meta.url));
const web = resolve(here, '..', '..');
const shots = process.env.SCREENSHOT_DIR || resolve(web, '..', 'build', 'screenshots');
mkdirSync(shots, { recursive: true });

// The main area beside the sidebar of a 1180 by 780 window; onboarding fills the whole window.
const AREA = { width: 940, height: 780 };
const WINDOW = { width: 1180, height: 780 };

const { check, fail, finish } = createRunner('web-pages');

const server = await createServer({
  root: web,
  configFile: join(web, 'vite.config.js'),
  logLevel: 'error',
  server: { port: 0, strictPort: false, host: '127.0.0.1', hmr: false },
});
await server.listen();
const origin = `http://127.0.0.1:${server.httpServer.address().port}`;
let browser;
let context;
try {
  browser = await launchChromium();
  ({ context } = browser);
  context.on('console', (m) => isSvelteWarning(m.text()) && fail('a Svelte warning', m.text()));

  // One view with its props and the mock's native state; the clock stands at the fixture's time.
  async function show({ view, props, state, answers, at, viewport }) {
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    page.on('console', (m) => m.type() === 'error' && errors.push(m.text()));
    await page.setViewportSize(viewport ?? (view === 'Onboarding' ? WINDOW : AREA));
    if (at) await page.clock.setFixedTime(new Date(at));
    await page.addInitScript({ path: join(web, 'test', 'mock-bridge.js') });
    await page.addInitScript((o) => {
      globalThis.__quellmarkMock.install({ label: 'main', state: o.state, answers: o.answers });
      globalThis.__gallery = { view: o.view, props: o.props };
    }, { view, props, state: state ?? {}, answers: answers ?? {} });
    await page.goto(`${origin}/test/browser/gallery/index.html`, { waitUntil: 'load' });
    return { page, errors };
  }

  async function shoot(name, fixture, steps) {
    await check(name, async () => {
      const { page, errors } = await show(fixture);
      try {
        await steps(page);
        await page.screenshot({ path: join(shots, `${name}.png`), fullPage: true });
        assertEqual(errors, [], 'page errors');
      } finally {
        await page.close();
      }
    });
  }
  const seen = (page, text) => page.getByText(text, { exact: true }).first().waitFor({ timeout: 5000 });

  await shoot('building-live', fixtures.buildingLive, async (page) => {
    await seen(page, 'In session · Site');
    await seen(page, '25:25');
    await seen(page, 'running · 20 min left');
    assertEqual(await page.locator('.tiles').first().locator('button[aria-pressed="true"]').count(), 4, 'open tiles');
  });
  await shoot('history-week', fixtures.historyWeek, async (page) => {
    await seen(page, '4 of the last 7 days');
    assertEqual(await page.locator('.day.met').count(), 4, 'days met');
    await seen(page, 'Where you left off');
  });
  await shoot('partner-sign-in', fixtures.partnerSignIn, async (page) => {
    await seen(page, 'Send code');
  });
  await shoot('partner-find', fixtures.partnerFind, async (page) => {
    await seen(page, '@kim wants to be your partner');
    await page.getByPlaceholder('their username').pressSequentially('@Ali');
    await seen(page, '@ali · on Quellmark');
  });
  await shoot('partner-card', fixtures.partnerCard, async (page) => {
    await seen(page, 'Sam today');
    assertEqual(await page.locator('.cell.met').count(), 5, 'met cells');
  });
  await shoot('settings', fixtures.settings, async (page) => {
    await seen(page, 'Not sure about these yet');
    await seen(page, 'Main');
    // No line under an item that the screens' foot note or the add row follows; lines between items stay.
    const lines = await page.evaluate(() =>
      ['.foot', '.addrow'].map((next) => {
        const items = [...document.querySelector(next).closest('section').querySelectorAll('.item')];
        return items.map((i) => getComputedStyle(i).borderBottomStyle);
      }),
    );
    assertEqual(lines, [['solid', 'none'], ['none']], 'lines under the screens and the always-allowed apps');
  });
  await shoot('onboarding-mock-day', fixtures.onboarding, async (page) => {
    await page.getByText('Studying', { exact: true }).click();
    await page.getByText('Building', { exact: true }).click();
    await page.getByText('Continue').click();
    await seen(page, 'Plan a normal day');
  });
} catch (e) {
  fail('browser start', e);
} finally {
  await browser?.close();
  await server.close();
}

console.log(`screenshots in ${shots}`);
finish();
