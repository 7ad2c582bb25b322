// The main window's pages in Debian's headless Chromium against the real native core (quellmark-harness), as a
// user clicks through them: the history of a generated week, a Building session started and ended from its page,
// the whole first run on a fresh HOME, and the settings written back to disk. A step whose command the core does
// not answer yet is reported as skipped. Screenshots go to $SCREENSHOT_DIR (default build/screenshots).
// Usage: node pages_test.mjs PATH-TO-quellmark-harness WEB-DIR
// Prints "N passed, N failed"; exits non-zero on any failure.
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { createServer } from 'node:http';
import { dirname, join, resolve } from 'node:path';
import { startHarness as startHarnessAt } from './harness_client.mjs';

// Local days in the zone the core and the browser share.
process.env.TZ = 'Europe/Berlin';

const [harnessPath, webDir] = process.argv.slice(2);
const web = resolve(webDir);
const { formatMinutesTight } = await import(join(web, 'src', 'lib', 'helpers.js'));
const shots = process.env.SCREENSHOT_DIR || resolve(web, '..', 'build', 'screenshots');
mkdirSync(shots, { recursive: true });

const { Skip, assert, assertEqual, createRunner } = await import(join(web, 'test', 'browser', 'checks.js'));
const { layoutProbe, assertInView, assertNamesRead, assertWhole, misread, sideways } = await import(
  join(web, 'test', 'browser', 'layout.js')
);
const { typeTime } = await import(join(web, 'test', 'browser', 'times.js'));
const { check, fail, finish } = createRunner('harness-pages');

const dataDir = (home) => join(home, 'Library', 'Application Support', 'Quellmark');
const pad2 = (n) => String(n).padStart(2, '0');
const dayKey = (d) => `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;

const startHarness = (home, args = []) => startHarnessAt(harnessPath, home, { args, env: { TZ: 'Europe/Berlin' } });

// Whether the core answers a command yet (its body may come with another part of the program).
async function answers(h, command, args) {
  const a = await h.invoke(command, args);
  return !(a.ok === false && / is not available yet\.$/.test(a.error));
}
async function needs(h, command, args = {}) {
  if (!(await answers(h, command, args))) throw new Skip(`${command} is not answered by the core yet`);
}

const { launchChromium } = await import(join(web, 'test', 'browser', 'chromium.js'));
const browser = await launchChromium({ viewport: { width: 1180, height: 780 } });
const { context } = browser;
await context.addInitScript(layoutProbe);

async function openMain(h) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(`${h.origin}/index.html?label=main`, { waitUntil: 'load' });
  return { page, errors };
}
// A row of the sidebar by its label (a kind's row also shows its minutes, Settings a warning dot).
const sidebar = (page, label) => page.locator('.sidebar button').filter({ hasText: new RegExp(`^\\s*${label}`) }).first();
const shot = (page, name) => page.screenshot({ path: join(shots, `${name}.png`), fullPage: true });

// A home whose configuration plans German (studying, 60 min) and Site (building, 30 min) every day, and whose log
// holds the last seven days of sessions: German on target on four of them.
function weekHome() {
  const home = mkdtempSync(join(tmpdir(), 'quellmark-pages-home-'));
  const dir = dataDir(home);
  mkdirSync(dir, { recursive: true });
  const everyDay = [0, 1, 2, 3, 4, 5, 6];
  const config = {
    onboarded: true,
    blocks_seeded: true,
    blocks: [
      { id: 'b-ger', name: 'German', kind: 'studying', start: '08:00', minutes: 60, days: everyDay },
      { id: 'b-site', name: 'Site', kind: 'building', start: '14:00', minutes: 30, days: everyDay },
    ],
    projects: [{ name: 'Site', folder: '', keywords: [], url: '', mode: 'building', daily_minutes: 30, resume_note: 'header spacing' }],
  };
  writeFileSync(join(dir, 'config.json'), JSON.stringify(config, null, 2));
  const minutes = [[50, 30], [60, 30], [20, 0], [70, 35], [0, 0], [60, 30], [15, 0]];
  const lines = [];
  const now = new Date();
  minutes.forEach(([german, site], i) => {
    const day = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 6 + i, 7, 0);
    const entry = (project, mode, mins, offsetMin) => {
      const start = Math.floor(day.getTime() / 1000) + offsetMin * 60;
      return JSON.stringify({ project, mode, start, end: start + mins * 60 + 120, focused_secs: mins * 60 + 30, note: null });
    };
    if (german) lines.push(entry('German', 'studying', german, 0));
    if (site) lines.push(entry('Site', 'building', site, 180));
  });
  writeFileSync(join(dir, 'sessions.jsonl'), lines.join('\n') + '\n');
  return home;
}

const homes = [];

// The main window's sizes: the one it opens at and the smallest it may shrink to.
const SIZES = [{ width: 880, height: 620 }, { width: 640, height: 480 }];

// The main window at `size` on a fresh HOME holding `config`, with the core's clock and the page's at 10:20, local;
// handed to `use` with the HOME, then checked for page errors.
async function mainAtTwentyPastTen(size, config, use) {
  const home = mkdtempSync(join(tmpdir(), 'quellmark-pages-home-'));
  homes.push(home);
  mkdirSync(dataDir(home), { recursive: true });
  writeFileSync(join(dataDir(home), 'config.json'), JSON.stringify(config));
  const h = await startHarness(home);
  try {
    const wall = await h.sleepUntil(10, 20);
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    try {
      await page.setViewportSize(size);
      await page.clock.install({ time: Math.round(wall * 1000) });
      await page.goto(`${h.origin}/index.html?label=main`, { waitUntil: 'load' });
      await use(page, home);
      assertEqual(errors, [], 'page errors');
    } finally {
      await page.close();
    }
  } finally {
    await h.stop();
  }
}
try {
  await check('History shows the streak and the per-day totals that history_week answers', async () => {
    const home = weekHome();
    homes.push(home);
    const h = await startHarness(home);
    try {
      const truth = (await h.invoke('history_week')).value;
      const { page, errors } = await openMain(h);
      try {
        await sidebar(page, 'History').click();
        await page.getByText('in a row').first().waitFor({ timeout: 10000 });
        const streak = await page.locator('.three .card').first().locator('.big').innerText();
        assertEqual(streak.split(/\s/)[0], String(truth.streak), 'streak');
        const shown = await page.locator('.day .mins').allInnerTexts();
        const expected = truth.days.map((d) => {
          const sum = Object.values(d.focused).reduce((a, b) => a + b, 0);
          return sum > 0 ? formatMinutesTight(sum) : '–';
        });
        assertEqual(shown, expected, 'per-day totals');
        assertEqual(await page.locator('.day.met').count(), truth.days.filter((d) => d.target_met).length, 'days on target');
        await page.getByText('header spacing').waitFor({ timeout: 5000 });
        await shot(page, 'harness-history');
        assertEqual(errors, [], 'page errors');
      } finally {
        await page.close();
      }
    } finally {
      await h.stop();
    }
  });

  // The main window at the sizes it opens at and may shrink to: every block's name readable, its buttons whole, nothing
  // scrolling sideways, before a session and during one. The core's clock is moved to 10:20, local.
  for (const size of SIZES) {
    const at = `${size.width}x${size.height}`;
    await check(`Today at ${at}: names readable, buttons whole, no sideways scroll, before and during a session`, async () => {
      const everyDay = [0, 1, 2, 3, 4, 5, 6];
      const block = (id, name, kind, start, minutes) => ({ id, name, kind, start, minutes, days: everyDay });
      const config = {
        onboarded: true,
        blocks_seeded: true,
        desk: { roles: { editor: [{ name: 'Code', key: 'Code', path: '' }] } },
        projects: [{ name: 'Thesis chapter three', mode: 'studying', daily_minutes: 90 }],
        blocks: [
          block('gym', 'Gym', 'offline', '08:00', 45),
          block('thesis', 'Thesis chapter three', 'studying', '10:00', 60),
          block('site', 'Site redesign and copy', 'building', '10:15', 45),
          block('german', 'German vocabulary', 'studying', '14:00', 60),
          block('review', 'Week review', 'planning', '16:30', 30),
        ],
      };
      await mainAtTwentyPastTen(size, config, async (page) => {
        await page.locator('.timeline .block').first().waitFor({ timeout: 10000 });
        await page.locator('.summary').waitFor({ timeout: 10000 });
        const looks = async (buttons) => {
          assertEqual(await assertNamesRead(page, '.timeline .block .name', 60, assert), 5, 'names measured');
          for (const [name, count] of buttons) {
            assertEqual(await assertWhole(page, `.timeline .block button:text-is("${name}")`, assert), count, `${name} buttons`);
          }
          await assertWhole(page, 'button.add', assert);
          // Only a partner's line is cut in the sidebar; the invitation wraps.
          await assertWhole(page, '.pcard small', assert);
          assertEqual(await sideways(page), [], 'sideways scrolling');
          // The summary stands clear of the timeline, wherever the layout puts it.
          const [side, line] = await Promise.all(['.summary', '.timeline'].map((s) => page.locator(s).boundingBox()));
          const apart = side.x >= line.x + line.width || side.y >= line.y + line.height || side.x + side.width <= line.x;
          assert(apart, `summary ${JSON.stringify(side)} overlaps the timeline ${JSON.stringify(line)}`);
        };
        await looks([['▶ Start', 2], ['Tick done', 1]]);
        await page.locator('.frame > .area').evaluate((a) => (a.scrollTop = 0));
        await shot(page, `harness-today-${at}-before`);

        await page.getByRole('button', { name: 'Start Thesis chapter three', exact: true }).click();
        await page.getByRole('button', { name: 'End Thesis chapter three', exact: true }).waitFor({ timeout: 10000 });
        await looks([['End', 1], ['Tick done', 1], ['▶ Start', 0]]);
        await page.locator('.frame > .area').evaluate((a) => (a.scrollTop = 0));
        await shot(page, `harness-today-${at}-during`);
      });
    });
  }

  // A new user's day as the core answers it: nothing planned, the line that says what to do in sight without scrolling.
  // Then a block named in a right-to-left script, saved through the core: it reads from its first word.
  for (const size of SIZES) {
    const at = `${size.width}x${size.height}`;
    await check(`Today at ${at}: an empty day's line in sight, then a right-to-left name read from its first word`, async () => {
      const config = { onboarded: true, blocks_seeded: true, desk: { roles: { editor: [{ name: 'Code', key: 'Code', path: '' }] } }, blocks: [] };
      await mainAtTwentyPastTen(size, config, async (page) => {
        await page.getByText('Nothing planned today. Add a block, or double-click the timeline.').waitFor({ timeout: 10000 });
        await assertInView(page, 'p.empty', assert);
        await shot(page, `harness-today-${at}-empty`);

        const name = 'مراجعة الفصل الثالث من أطروحة الدكتوراه';
        await page.evaluate(async (n) => {
          const q = window.__QUELLMARK__;
          const stored = await q.invoke('get_config');
          stored.blocks = [{ id: 'rtl', name: n, kind: 'studying', start: '10:00', minutes: 60, days: [0, 1, 2, 3, 4, 5, 6] }];
          await q.invoke('save_config', { config: stored });
        }, name);
        await page.reload();
        await page.locator('.timeline .block').first().waitFor({ timeout: 10000 });
        assertEqual(await page.locator('.timeline .block .name').textContent(), name, 'the name as stored');
        assertEqual(await misread(page, '.frame'), [], 'right-to-left texts');
        await shot(page, `harness-today-${at}-rtl`);
      });
    });
  }

  // A start typed into the editor, through the core: what is no time of day is refused with its reason and leaves the
  // stored plan as it was; a time of day is stored with two-digit hours.
  await check('the editor refuses impossible start times and stores "7:05" as "07:05" in config.json', async () => {
    const config = {
      onboarded: true,
      blocks_seeded: true,
      desk: { roles: { editor: [{ name: 'Code', key: 'Code', path: '' }] } },
      blocks: [{ id: 'thesis', name: 'Thesis', kind: 'studying', start: '10:00', minutes: 60, days: [0, 1, 2, 3, 4, 5, 6] }],
    };
    await mainAtTwentyPastTen(SIZES[0], config, async (page, home) => {
      const onDisk = () => JSON.parse(readFileSync(join(dataDir(home), 'config.json'), 'utf8')).blocks?.map((b) => b.start);
      const inCore = () => page.evaluate(async () => (await window.__QUELLMARK__.invoke('get_config')).blocks.map((b) => b.start));
      const open = async () => {
        await page.locator('.timeline .block .title').first().click();
        await page.getByText('Edit block').waitFor({ timeout: 5000 });
      };
      await page.locator('.timeline .block').first().waitFor({ timeout: 10000 });
      await open();
      for (const text of ['25:99', '99:99', '24:00', '09:75', '08:00pm', '9:30 ', '7:5']) {
        const got = await typeTime(page, '#block-start', text);
        assert(got !== null, `"${text}" was taken: the editor closed`);
        assertEqual([got.value, got.invalid, got.description !== '' && got.description === got.note], [text, 'true', true], `"${text}"`);
      }
      await shot(page, 'harness-editor-refused-start');
      // Closed without a save: what the core holds, asked after the editor has gone, is the plan as it was.
      await page.keyboard.press('Escape');
      await page.getByText('Edit block').waitFor({ state: 'detached', timeout: 5000 });
      assertEqual([onDisk(), await inCore()], [['10:00'], ['10:00']], 'the plan after the refused times');

      await open();
      assertEqual(await typeTime(page, '#block-start', '7:05'), null, '"7:05" taken');
      for (let i = 0; i < 50 && onDisk()?.[0] !== '07:05'; i += 1) await page.waitForTimeout(100);
      assertEqual([onDisk(), await inCore()], [['07:05'], ['07:05']], 'the plan after "7:05"');
    });
  });

  await check('Building starts a session from its button and ends it from the live card', async () => {
    const home = weekHome();
    homes.push(home);
    const h = await startHarness(home);
    try {
      await needs(h, 'kind_week', { mode: 'building' });
      const { page, errors } = await openMain(h);
      try {
        await sidebar(page, 'Building').click();
        await page.getByText('▶ Start building').click();
        // The core starts the session on a thread of its own and tells the page with the session event.
        await page.getByText(/^In session · /).waitFor({ timeout: 10000 });
        const status = (await h.invoke('session_status')).value;
        assertEqual(status?.mode, 'building', 'running mode');
        await shot(page, 'harness-building-live');
        // End took the place of the start just pressed: it answers once a double click's time is over.
        await page.waitForTimeout(500);
        await page.getByRole('button', { name: 'End', exact: true }).click();
        // The live card asks; the end card, in its own window, is what ends the session.
        await page.waitForTimeout(300);
        const card = (await h.invoke('card_current')).value;
        assertEqual(card?.kind, 'end', 'card shown');
        assertEqual((await h.invoke('session_end', { note: null })).ok, true, 'session ended');
        await page.getByText('▶ Start building').waitFor({ timeout: 10000 });
        assertEqual((await h.invoke('session_status')).value, null, 'no session');
        assertEqual(errors, [], 'page errors');
      } finally {
        await page.close();
      }
    } finally {
      await h.stop();
    }
  });

  await check('the first run is clicked through on a fresh HOME and its answers land in config.json', async () => {
    const home = mkdtempSync(join(tmpdir(), 'quellmark-pages-home-'));
    homes.push(home);
    const scenario = join(home, 'scenario.json');
    const installed = ['Visual Studio Code', 'Google Chrome', 'Safari', 'Notes', 'Preview', '1Password', 'Spotify'];
    writeFileSync(
      scenario,
      JSON.stringify({
        installed: installed.map((name) => ({ name, bundle: `/Applications/${name}.app` })),
        apps: [{ pid: 501, name: 'Google Chrome', bundle: '/Applications/Google Chrome.app', policy: 'regular' }],
      }),
    );
    const h = await startHarness(home, ['--scenario', scenario]);
    try {
      const { page, errors } = await openMain(h);
      try {
        const step = async (name) => shot(page, `harness-onboarding-${name}`);
        await page.getByText('What matters to you?').waitFor({ timeout: 10000 });
        await page.getByText('Building', { exact: true }).click();
        await page.getByText('Less wasted time').click();
        await step('aims');
        await page.getByText('Continue').click();
        await page.getByPlaceholder(/^Building:/).fill('Site');
        await step('day');
        await page.getByText('Continue').click();
        await page.getByText('Your apps').waitFor();
        await step('apps');
        await page.getByText('Continue').click();
        await page.getByText('Catch me wasting time').waitFor();
        await page.getByText('Music', { exact: true }).click();
        await step('watch');
        await page.getByText('Continue').click();
        await page.getByText('One permission').waitFor();
        await step('permission');
        await page.getByText('Continue').click();
        await page.getByText('Your day').waitFor();
        await step('ready');
        const listed = await answers(h, 'list_apps');
        // Open Today takes the place of the Continue just pressed, and ignores a click for a double click's time.
        await page.waitForTimeout(500);
        await page.getByText('Open Today').click();
        // The frame takes over: Today follows, once the whole record was written.
        await page.getByRole('button', { name: 'Today', exact: true }).first().waitFor({ timeout: 10000 });
        await page.waitForTimeout(500);
        await shot(page, 'harness-onboarding-today');
        const saved = JSON.parse(readFileSync(join(dataDir(home), 'config.json'), 'utf8'));
        assertEqual([saved.onboarded, saved.blocks_seeded], [true, true], 'onboarded');
        assertEqual(saved.blocks.map((b) => [b.name, b.kind, b.start, b.minutes]), [['Site', 'building', '09:00', 60]], 'blocks');
        assertEqual([saved.watch.enabled, saved.watch.categories.includes('shopping'), saved.watch.categories.includes('music')], [true, true, true], 'watch');
        if (listed) {
          assertEqual(saved.desk.roles.editor.map((a) => a.name), ['Visual Studio Code'], 'editors');
          assertEqual(saved.desk.roles.browser.map((a) => a.name), ['Google Chrome', 'Safari'], 'browsers');
          assertEqual(saved.desk.always_allowed.map((a) => a.name), ['1Password'], 'always allowed');
        }
        assertEqual(errors, [], 'page errors');
      } finally {
        await page.close();
      }
    } finally {
      await h.stop();
    }
  });

  // Signing in by Enter in each field, the core talking to a stand-in of the back-end's sign-in on loopback: once the
  // code is sent, the keyboard is in the code's field; once the code is taken, in the next step's first field. Never
  // on the sidebar.
  await check('signing in by Enter leaves the keyboard on the code field, then on the username step', async () => {
    const calls = [];
    const backend = createServer((req, res) => {
      let body = '';
      req.on('data', (c) => (body += c));
      req.on('end', () => {
        const path = req.url.split('?')[0];
        calls.push(`${req.method} ${path}`);
        const answer = (status, value) => {
          res.writeHead(status, { 'Content-Type': 'application/json' });
          res.end(JSON.stringify(value));
        };
        if (path === '/auth/v1/otp') return answer(200, {});
        if (path === '/auth/v1/verify') {
          const { email, token } = JSON.parse(body || '{}');
          if (token !== '123456') return answer(403, { msg: 'Token has expired or is invalid' });
          return answer(200, { access_token: 'access', refresh_token: 'refresh', expires_in: 3600, user: { id: 'u-1', email } });
        }
        if (req.method === 'GET' && path === '/rest/v1/profiles') return answer(200, [{ name: null, username: null, share: 'totals' }]);
        // No partner, nothing waiting.
        if (path.startsWith('/rest/v1/rpc/')) return answer(200, null);
        return answer(200, []);
      });
    });
    await new Promise((ok) => backend.listen(0, '127.0.0.1', ok));
    const home = mkdtempSync(join(tmpdir(), 'quellmark-pages-home-'));
    homes.push(home);
    mkdirSync(dataDir(home), { recursive: true });
    writeFileSync(join(dataDir(home), 'config.json'), JSON.stringify({ onboarded: true, blocks_seeded: true, blocks: [] }));
    const h = await startHarnessAt(harnessPath, home, {
      env: { TZ: 'Europe/Berlin', QUELLMARK_SUPABASE_URL: `http://127.0.0.1:${backend.address().port}`, QUELLMARK_SUPABASE_ANON_KEY: 'public' },
    });
    try {
      const { page, errors } = await openMain(h);
      try {
        const focused = () =>
          page.evaluate(() => {
            const el = document.activeElement;
            return [el?.tagName.toLowerCase(), el?.getAttribute('aria-label'), Boolean(el?.closest('.sidebar'))];
          });
        await page.locator('.sidebar .pcard').click();
        for (const [field, text, next] of [
          ['Your email', 'me@example.org', 'The code or link'],
          ['The code or link', '123456', 'Your name'],
        ]) {
          await page.getByLabel(field, { exact: true }).fill(text);
          await page.keyboard.press('Enter');
          await page.getByLabel(next, { exact: true }).waitFor({ timeout: 10000 });
          await page.waitForTimeout(300);
          assertEqual(await focused(), ['input', next, false], `focus after Enter in "${field}"`);
          await shot(page, `harness-partner-after-${field.split(' ').at(-1)}`);
        }
        assert(calls.includes('POST /auth/v1/otp') && calls.includes('POST /auth/v1/verify'), `back-end calls ${calls}`);
        assertEqual(errors, [], 'page errors');
      } finally {
        await page.close();
      }
    } finally {
      await h.stop();
      backend.close();
    }
  });

  await check('Settings: the watch turned on, a site sorted, an app always allowed and start at login, on disk', async () => {
    const home = weekHome();
    homes.push(home);
    const scenario = join(home, 'scenario.json');
    writeFileSync(
      scenario,
      JSON.stringify({
        installed: [{ name: 'Spotify', bundle: '/Applications/Spotify.app' }, { name: 'Calculator', bundle: '/Applications/Calculator.app' }],
        apps: [
          {
            pid: 610,
            name: 'Google Chrome',
            bundle: '/Applications/Google Chrome.app',
            policy: 'regular',
            windows: [{ title: 'Odd puzzles', focused: true, address: 'https://odd-puzzles.example/today' }],
          },
        ],
        front: 610,
      }),
    );
    const h = await startHarness(home, ['--scenario', scenario]);
    try {
      const { page, errors } = await openMain(h);
      const config = () => JSON.parse(readFileSync(join(dataDir(home), 'config.json'), 'utf8'));
      try {
        await sidebar(page, 'Settings').click();
        const watchRow = page.locator('.item', { hasText: 'Catch me wasting time' });
        await watchRow.getByText('Turn on').click();
        await watchRow.getByText('Turn off').waitFor();
        await page.waitForTimeout(800);
        assertEqual(config().watch.enabled, true, 'watch on');

        const loginRow = page.locator('.item', { hasText: 'Open at login' });
        await loginRow.getByText('Turn on').click();
        await loginRow.getByText('Turn off').waitFor({ timeout: 5000 });
        const entry = join(home, '.config', 'autostart', 'app.quellmark.desktop');
        if (!existsSync(entry)) throw new Error(`no start-at-login entry at ${entry}`);
        if (!/--background/.test(readFileSync(entry, 'utf8'))) throw new Error('the entry does not start in the background');

        if (await answers(h, 'list_apps')) {
          await page.locator('#always').selectOption({ label: 'Spotify' });
          await page.waitForTimeout(800);
          assertEqual(config().desk.always_allowed.map((a) => a.name), ['Spotify'], 'always allowed');
        } else console.log('     (list_apps is not answered by the core yet: no app to add)');

        if (await answers(h, 'watch_unsorted')) {
          // The watch sees the tab for a while, then the page is opened again to read the unsorted hosts.
          for (let i = 0; i < 4; i++) {
            await h.control({ action: 'advance', seconds: 60 });
            await h.control({ action: 'tick', count: 1 });
          }
          await page.reload();
          await sidebar(page, 'Settings').click();
          const row = page.locator('.site', { hasText: 'odd-puzzles.example' });
          await row.getByText('Fine').click();
          await row.waitFor({ state: 'detached', timeout: 5000 });
          assertEqual(config().watch.sites['odd-puzzles.example'], 'fine', 'sorted site');
          // A later whole save keeps it.
          await page.locator('.item', { hasText: 'Block reminders' }).getByRole('button').click();
          await page.waitForTimeout(800);
          assertEqual(config().watch.sites['odd-puzzles.example'], 'fine', 'sorted site after a save');
        } else console.log('     (watch_unsorted is not answered by the core yet: no site to sort)');
        await shot(page, 'harness-settings');
        assertEqual(errors, [], 'page errors');
      } finally {
        await page.close();
      }
    } finally {
      await h.stop();
    }
  });
} catch (e) {
  fail('pages', e);
} finally {
  await browser.close();
  for (const home of homes) rmSync(home, { recursive: true, force: true });
}

console.log(`screenshots in ${shots}`);
finish();
