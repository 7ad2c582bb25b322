// Loads the built page in Debian's headless Chromium with the bridge mock standing in for the native shell, once per
// window kind, and checks that each window picks its view, the theme applies and the page fetches nothing from
// outside. Prints "N passed, N failed"; exits non-zero on any failure. Screenshots go to $SCREENSHOT_DIR.
import { mkdirSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { assert, assertEqual, createRunner, isSvelteWarning } from './checks.js';
import { keepBrowser } from './browser-keeper.js';
import { launchChromium } from './chromium.js';
import { layoutProbe } from './layout.js';
import { serve } from './server.js';

const here = dirname(fileURLToPath(import.meta.url));
const web = resolve(here, '..', '..');
const dist = join(web, 'dist');
const mockScript = join(web, 'test', 'mock-bridge.js');
const shots = process.env.SCREENSHOT_DIR || join(web, 'test-results', 'browser');
mkdirSync(shots, { recursive: true });


// The windows' sizes, so a screenshot shows what the window would.
const WINDOWS = [
  { label: 'main', view: 'AppShell', root: '.area main, .first-run main', viewport: { width: 1180, height: 780 } },
  { label: 'timer', view: 'TimerView', root: 'main.timer', viewport: { width: 236, height: 64 } },
  { label: 'screen-1', view: 'ScreenView', root: 'main.cover', viewport: { width: 1280, height: 800 } },
  { label: 'card', view: 'CardView', root: 'main.card-window', viewport: { width: 520, height: 340 } },
  { label: 'banner', view: 'BannerView', root: 'main.wrap', viewport: { width: 640, height: 64 } },
];

const THEME = {
  '--bg': '#0a0a0a',
  '--panel': '#141413',
  '--fg': '#f2efe8',
  '--muted': '#8f8a80',
  '--line': '#262624',
  '--accent': '#f2efe8',
  '--accent-rgb': '242, 239, 232',
  '--accent-fg': '#0a0a0a',
  '--danger': '#d9746a',
  '--radius': '10px',
};

const runner = createRunner('web-browser');
const { fail, finish } = runner;

const server = await serve(dist);
// Nothing leaves the loopback server: a page that fetched from the network would fail in the real shell.
const outside = [];
// Each browser, the first and any that takes the place of one that went, is made ready the same way.
const browsers = keepBrowser({
  launch: launchChromium,
  async prepare(context) {
    context.on('console', (m) => isSvelteWarning(m.text()) && fail('a Svelte warning', m.text()));
    await context.addInitScript(layoutProbe);
    await context.route('**/*', (route) => {
      const url = route.request().url();
      if (url.startsWith(server.origin + '/') || url.startsWith('data:')) return route.continue();
      outside.push(url);
      return route.abort();
    });
  },
});
const check = (name, fn) => runner.check(name, () => browsers.run(name, fn));
try {
  await check('a browser that goes during a check is named and replaced, and the check runs again', async () => {
    // A keeper of its own, whose browser is killed: the suite's goes on untouched.
    const said = [];
    const own = keepBrowser({ launch: launchChromium, say: (line) => said.push(line) });
    const kill = () => process.kill(own.pid, 'SIGKILL');
    const onAPage = async (killed) => {
      const page = await own.context.newPage();
      if (killed) kill();
      await page.goto('data:text/html,<p>here</p>');
      return page.textContent('p');
    };
    try {
      let runs = 0;
      const text = await own.run('killed once', () => onAPage(++runs === 1));
      assertEqual([runs, text], [2, 'here'], 'runs, and what the second one read');
      const told = () => said.join('\n');
      assert(/killed by signal SIGKILL[^]*during "killed once"/.test(told()), `not said: ${told().slice(-300)}`);
      const twice = await own.run('killed twice', () => onAPage(true)).then(
        () => null,
        (e) => String(e.message),
      );
      assert(/went twice[^]*SIGKILL[^]*SIGKILL/.test(twice ?? ''), `a check whose browser went twice: ${twice}`);
      // And one that goes between checks is named when the next check starts.
      said.length = 0;
      await own.run('before', () => onAPage(false));
      const closed = new Promise((resolve) => own.context.once('close', resolve));
      kill();
      await closed;
      assertEqual(await own.run('after', () => onAPage(false)), 'here', 'the check after');
      assert(/SIGKILL[^]*between checks/.test(told()), `not said: ${told().slice(-300)}`);
    } finally {
      await own.close();
    }
  });

  // `answers`: the mock's scripted answers by command, in place before the page's first call.
  async function openWindow({ label, viewport }, state = {}, { clock = null, answers = {} } = {}) {
    const page = await browsers.context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    page.on('console', (m) => m.type() === 'error' && errors.push(m.text()));
    await page.setViewportSize(viewport);
    if (clock) await page.clock.install({ time: clock });
    await page.addInitScript({ path: mockScript });
    await page.addInitScript((o) => globalThis.__quellmarkMock.install(o), { label, state, answers });
    await page.goto(`${server.origin}/index.html`, { waitUntil: 'load' });
    return { page, errors };
  }

  for (const win of WINDOWS) {
    await check(`window ${win.label} shows ${win.view}`, async () => {
      const { page, errors } = await openWindow(win);
      try {
        await page.locator(win.root).waitFor({ state: 'attached', timeout: 5000 });
        const mains = await page.locator('main').count();
        assertEqual(mains, 1, 'views drawn');
        await page.screenshot({ path: join(shots, `${win.label}.png`) });
        assertEqual(errors, [], 'page errors');
      } finally {
        await page.close();
      }
    });
  }

  await check('the theme variables and document rules apply', async () => {
    const { page } = await openWindow(WINDOWS[0]);
    try {
      await page.locator(WINDOWS[0].root).waitFor({ timeout: 5000 });
      const got = await page.evaluate((names) => {
        const root = getComputedStyle(document.documentElement);
        const body = getComputedStyle(document.body);
        return {
          vars: Object.fromEntries(names.map((n) => [n, root.getPropertyValue(n).trim()])),
          bodyBg: body.backgroundColor,
          bodyMargin: body.margin,
          color: body.color,
          fontSize: body.fontSize,
          fontFamily: root.fontFamily,
          scheme: root.colorScheme,
        };
      }, Object.keys(THEME));
      assertEqual(got.vars, THEME, 'theme variables');
      assertEqual(
        [got.bodyBg, got.bodyMargin, got.color, got.fontSize, got.scheme],
        ['rgb(10, 10, 10)', '0px', 'rgb(242, 239, 232)', '14px', 'dark'],
        'document rules',
      );
      assert(got.fontFamily.startsWith('system-ui'), `font family ${got.fontFamily}`);
    } finally {
      await page.close();
    }
  });

  await check('the built page holds what every window needs, all of it served locally', async () => {
    const html = readFileSync(join(dist, 'index.html'), 'utf8');
    assert(/<html lang="en">/.test(html), 'lang en');
    assert(/<meta charset="UTF-8"/i.test(html), 'UTF-8');
    assert(/name="viewport" content="width=device-width/.test(html), 'viewport');
    assert(/<title>Quellmark<\/title>/.test(html), 'title');
    assert(!/<script(?![^>]*\bsrc=)[^>]*>/.test(html), 'no inline script');
    const refs = [...html.matchAll(/(?:src|href)="([^"]+)"/g)].map((m) => m[1]);
    assert(refs.some((r) => r.endsWith('favicon.png')), 'icon link');
    assert(refs.some((r) => /_app\/immutable\/.+\.css$/.test(r)), 'style sheet');
    for (const ref of [...refs, './icon.png', './_app/version.json']) {
      assert(!/^[a-z]+:|^\/\//i.test(ref), `absolute address ${ref}`);
      const res = await fetch(new URL(ref, `${server.origin}/index.html`));
      assertEqual(res.status, 200, ref);
    }
    const version = await (await fetch(`${server.origin}/_app/version.json`)).json();
    assert(typeof version.version === 'string' && /^\d+$/.test(version.version), 'version stamp');
    assertEqual(outside, [], 'requests outside the page');
  });

  // The views as a user sees them: screenshots and gestures. Each set of checks gets the window kinds by label, the
  // screenshot taker and the mock's default configuration, to change only what it is about.
  const win = (label) => WINDOWS.find((w) => w.label === label);
  const shot = (page, name, opts = {}) => page.screenshot({ path: join(shots, `${name}.png`), ...opts });
  const defaults = await browsers.run('the default configuration', async () => {
    const { page } = await openWindow(win('card'));
    const config = await page.evaluate(() => globalThis.__quellmarkMock.defaultConfig());
    await page.close();
    return config;
  });
  const checks = { check, openWindow, assert, assertEqual, win, shot, defaults };
  for (const file of ['./views.js', './long-names.js', './readers.js', './times.js', './texts.js', './focus.js', './doublePress.js']) {
    const { default: run } = await import(file);
    await run(checks);
  }
} catch (e) {
  fail('browser start', e);
} finally {
  await browsers.close();
  await server.close();
}

console.log(`screenshots in ${shots}`);
finish();
