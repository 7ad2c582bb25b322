// The built page in Debian's headless Chromium against the real native core: quellmark-harness serves the page
// with its bridge shim, and every command the page sends is answered by the core itself.
// Usage: node browser_test.mjs PATH-TO-quellmark-harness WEB-DIR
// Prints "N passed, N failed"; exits non-zero on any failure.
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { startHarness } from './harness_client.mjs';

const [harnessPath, webDir] = process.argv.slice(2);

const { assert, assertEqual, createRunner } = await import(join(resolve(webDir), 'test', 'browser', 'checks.js'));
const { check, fail, finish } = createRunner('harness-browser');

const home = mkdtempSync(join(tmpdir(), 'quellmark-browser-home-'));
// Chromium (with playwright-core) as the page's own tools launch it.
const { launchChromium } = await import(join(resolve(webDir), 'test', 'browser', 'chromium.js'));
let harness;
let browser;
let context;
try {
  // The core's days are local to this zone, as the browser's are.
  harness = await startHarness(harnessPath, home, { env: { TZ: 'Europe/Berlin' } });
  const { origin } = harness;
  // The harness's clock runs in the launcher's zone (Europe/Berlin); the page reads local days in it too.
  browser = await launchChromium();
  ({ context } = browser);
  const outside = [];
  await context.route('**/*', (route) => {
    const url = route.request().url();
    if (url.startsWith(origin + '/') || url.startsWith('data:')) return route.continue();
    outside.push(url);
    return route.abort();
  });

  async function openWindow(label) {
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.goto(`${origin}/index.html?label=${encodeURIComponent(label)}`, { waitUntil: 'load' });
    await page.locator('main').first().waitFor({ state: 'attached', timeout: 5000 });
    return { page, errors };
  }

  for (const label of ['main', 'card', 'banner', 'timer', 'screen-0']) {
    await check(`window ${label} loads against the core and draws one view`, async () => {
      const { page, errors } = await openWindow(label);
      try {
        assertEqual(await page.evaluate(() => window.__QUELLMARK__.label), label, 'label');
        assertEqual(await page.locator('main').count(), 1, 'views drawn');
        assertEqual(errors, [], 'page errors');
      } finally {
        await page.close();
      }
    });
  }

  await check('the page bridge resolves answers and rejects with the failure text', async () => {
    const { page } = await openWindow('main');
    try {
      const got = await page.evaluate(async () => {
        const q = window.__QUELLMARK__;
        const outcome = (p) => p.then((value) => ({ value }), (error) => ({ error }));
        return {
          version: await outcome(q.invoke('version')),
          status: await outcome(q.invoke('session_status')),
          prompts: await outcome(q.invoke('get_config').then((c) => c.start_prompts)),
          unknown: await outcome(q.invoke('nope')),
          badArgs: await outcome(q.invoke('accessibility', { prompt: 'yes' })),
          card: await outcome(q.invoke('card_current', { ignored: true })),
          unlisten: typeof q.listen('card', () => {}),
        };
      });
      assertEqual(got.version, { value: '0.3.0' }, 'version');
      assertEqual(got.status, { value: null }, 'session_status');
      assertEqual(got.prompts, { value: false }, 'get_config');
      assertEqual(got.unknown, { error: 'Command nope not found' }, 'unknown command');
      assertEqual(
        got.badArgs,
        { error: 'invalid args `prompt` for command `accessibility`: invalid type: string "yes", expected a boolean' },
        'argument error',
      );
      assertEqual(got.card, { value: null }, 'card_current');
      assertEqual(got.unlisten, 'function', 'listen');
    } finally {
      await page.close();
    }
  });

  // The page tests stand the bridge mock in for the native side: it must keep the served bridge's contract (the
  // served one is the shell's own script over HTTP). One probe runs against each; their observations must agree.
  async function probeBridge(page) {
    return page.evaluate(async () => {
      const b = window.__QUELLMARK__;
      const outcome = (p) => p.then((value) => ({ value }), (error) => ({ error: typeof error === 'string' ? 'text' : typeof error }));
      const circular = {};
      circular.self = circular;
      const got = {
        keys: Object.keys(b).sort(),
        frozen: Object.isFrozen(b),
        label: b.label,
        version: await outcome(b.invoke('version')),
        withoutArgs: await outcome(b.invoke('card_current')),
        unknown: await outcome(b.invoke('nope')),
        unsendable: await (async () => {
          try {
            return await outcome(b.invoke('version', circular));
          } catch (e) {
            return { thrown: typeof e };
          }
        })(),
        unlisten: typeof b.listen('probe', () => {}),
      };
      const config = await b.invoke('get_config');
      config.blocks = [{ id: 'probe', name: 'Probe', kind: 'offline', start: '09:00', minutes: 30, days: [0, 1, 2, 3, 4, 5, 6] }];
      await b.invoke('save_config', { config });
      const seen = [];
      const off = b.listen('config', (e) => seen.push(e));
      const day = new Date().toLocaleDateString('sv-SE');
      await b.invoke('block_done', { id: 'probe', day, done: true });
      for (let i = 0; i < 100 && seen.length === 0; i += 1) await new Promise((r) => setTimeout(r, 30));
      off();
      // A listener still on hears the next event: once it has, the one taken off would have too.
      const after = [];
      const offAfter = b.listen('config', (e) => after.push(e));
      await b.invoke('block_done', { id: 'probe', day, done: false });
      for (let i = 0; i < 100 && after.length === 0; i += 1) await new Promise((r) => setTimeout(r, 30));
      offAfter();
      got.heardAfter = after.length > 0;
      got.events = seen.map((e) => [Object.keys(e).sort(), e.event, e.payload]);
      // A left press right on a drag handle moves the window; one on its child, or with another button, does not.
      const handle = document.createElement('div');
      handle.setAttribute('data-quellmark-drag-region', '');
      handle.appendChild(document.createElement('span'));
      document.body.appendChild(handle);
      const press = (el, button) => el.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button }));
      press(handle, 0);
      press(handle.firstChild, 0);
      press(handle, 2);
      handle.remove();
      // Calls go out in order: once a later one is answered, any drag the presses asked for has gone out.
      await b.invoke('version');
      return got;
    });
  }

  await check('the bridge mock of the page tests keeps the served bridge\'s contract', async () => {
    const served = await context.newPage();
    const mocked = await context.newPage();
    try {
      const drags = [];
      served.on('request', (r) => r.url().endsWith('/invoke') && /shell:start_dragging/.test(r.postData() ?? '') && drags.push(r));
      await served.goto(`${origin}/index.html?label=main`, { waitUntil: 'load' });
      await mocked.addInitScript({ path: join(resolve(webDir), 'test', 'mock-bridge.js') });
      await mocked.addInitScript(() => globalThis.__quellmarkMock.install({ label: 'main' }));
      await mocked.goto(`${origin}/index.html?label=main`, { waitUntil: 'load' });
      const real = await probeBridge(served);
      const mock = await probeBridge(mocked);
      assertEqual(mock, real, 'the mock against the served bridge');
      const mockDrags = await mocked.evaluate(() => globalThis.__quellmarkMock.current.shellCalls.filter((c) => c.op === 'start_dragging').length);
      assertEqual([drags.length, mockDrags], [1, 1], 'drags started (served, mock)');
    } finally {
      await served.close();
      await mocked.close();
    }
  });

  await check('a configuration saved by the page is what the core reads back and shows in the tray', async () => {
    const { page } = await openWindow('main');
    try {
      const saved = await page.evaluate(async () => {
        const q = window.__QUELLMARK__;
        const config = await q.invoke('get_config');
        config.blocks = [{ id: 'b1', name: 'Reading', kind: 'studying', start: '09:00', minutes: 45, days: [0, 1, 2, 3, 4, 5, 6] }];
        config.onboarded = true;
        await q.invoke('save_config', { config });
        const back = await q.invoke('get_config');
        return { onboarded: back.onboarded, blocks: back.blocks.map((b) => b.id) };
      });
      assertEqual(saved, { onboarded: true, blocks: ['b1'] }, 'read back');
      const state = await (await fetch(`${origin}/state`)).json();
      assertEqual(state.tray.menu[0].label, 'Reading \u00b7 09:00 \u00b7 45 min', 'tray entry');
    } finally {
      await page.close();
    }
  });

  await check('Today shows the blocks the core seeds from the projects', async () => {
    const folder = join(home, 'Library', 'Application Support', 'Quellmark');
    mkdirSync(folder, { recursive: true });
    const config = {
      desk: { roles: { editor: [{ name: 'Code', key: 'Code', path: '' }] } },
      projects: [
        { name: 'Thesis', mode: 'studying', daily_minutes: 60 },
        { name: 'Site', mode: 'building' },
      ],
      onboarded: true,
    };
    writeFileSync(join(folder, 'config.json'), JSON.stringify(config));
    // Before the blocks: at a time inside one the page would show the minutes left instead of its start.
    const wall = await harness.sleepUntil(7, 0);
    const page = await context.newPage();
    try {
      // The page's day is the core's: both clocks show the same instant.
      await page.clock.install({ time: Math.round(wall * 1000) });
      await page.goto(`${origin}/index.html?label=main`, { waitUntil: 'load' });
      await page.locator('.timeline .block').first().waitFor({ timeout: 5000 });
      const rows = await page.locator('.timeline .block .row').evaluateAll((rs) =>
        rs.map((r) => [r.querySelector('.name').textContent, r.querySelector('.when')?.textContent ?? null]),
      );
      assertEqual(rows, [['Thesis', '09:00'], ['Site', '10:15']], 'blocks');
    } finally {
      await page.close();
    }
  });

  await check('a block started from Today runs a session, the card ends it with a note, Today shows the minutes', async () => {
    const control = (body) =>
      fetch(`${origin}/control`, { method: 'POST', body: JSON.stringify(body) }).then((r) => r.json());
    // A block that runs now on the core's clock, its hour far from midnight: the session's minutes stay on one day.
    const wallMs = Math.round((await harness.sleepUntil(11, 0)) * 1000);
    const config = {
      desk: { roles: { editor: [{ name: 'Code', key: 'Code', path: '' }] } },
      projects: [{ name: 'Thesis', mode: 'studying', daily_minutes: 60 }],
      blocks: [{ id: 'now', name: 'Thesis', kind: 'studying', start: '11:00', minutes: 60, days: [0, 1, 2, 3, 4, 5, 6] }],
      blocks_seeded: true,
      onboarded: true,
    };
    writeFileSync(join(home, 'Library', 'Application Support', 'Quellmark', 'config.json'), JSON.stringify(config));
    const open = async (label) => {
      const page = await context.newPage();
      await page.clock.install({ time: wallMs });
      await page.goto(`${origin}/index.html?label=${label}`, { waitUntil: 'load' });
      return page;
    };
    const main = await open('main');
    const pages = [main];
    try {
      await main.getByRole('button', { name: 'Start Thesis', exact: true }).click();
      await main.getByRole('button', { name: 'End Thesis', exact: true }).waitFor({ timeout: 10000 });
      const timer = await open('timer');
      pages.push(timer);
      await timer.locator('.pill .time').waitFor({ timeout: 5000 });
      await control({ action: 'advance', seconds: 150 });
      const line = await timer.locator('.pill .time').textContent();
      assert(/^\d+:\d\d \/ 60 min$/.test(line), `timer line ${line}`);
      assertEqual(await timer.locator('.pill .project').textContent(), 'Thesis', 'timer project');

      // End took the place of the start just pressed: it answers once a double click's time is over, whatever the
      // time the timer took to show.
      await main.waitForTimeout(500);
      await main.getByRole('button', { name: 'End Thesis', exact: true }).click();
      const card = await open('card');
      pages.push(card);
      await card.getByText('End Thesis?').waitFor({ timeout: 5000 });
      await card.locator('textarea').fill('  chapter 3 intro ');
      // The question takes no answer for a double click's time after it shows.
      await card.waitForTimeout(500);
      await card.locator('textarea').press('Enter');
      await main.getByRole('button', { name: 'Start Thesis', exact: true }).waitFor({ timeout: 10000 });
      // Today's summary is the core's own, read again when the session ended.
      const day = await main.evaluate(() => window.__QUELLMARK__.invoke('day_summary', { day: new Date().toLocaleDateString('sv-SE') }));
      // The watch credited the 150 s spent in the session.
      assertEqual(day.focused_min, 2, "today's focused minutes");
      await main.locator('.summary .big').filter({ hasText: new RegExp(`^${day.focused_min}$`) }).waitFor({ timeout: 5000 });
      await main.locator('.today b').filter({ hasText: new RegExp(`^${day.focused_min}$`) }).waitFor({ timeout: 5000 });
      await timer.locator('.pill').waitFor({ state: 'detached', timeout: 5000 });
      const stored = await main.evaluate(() => window.__QUELLMARK__.invoke('get_config'));
      assertEqual(stored.projects[0].resume_note, 'chapter 3 intro', 'resume note');
    } finally {
      for (const page of pages) await page.close();
    }
  });

  // A double click (80 to 350 ms apart) or a double Enter (50 to 350 ms apart) on Today's ▶ Start, the core answering
  // as it will: End may take Start's place before the second press, under the pointer and the focus. Each double
  // press starts one session and asks nothing: no second start, no end card. A double press that the page saw 450 ms
  // apart or more (a busy machine; the double-click time is 500 ms at the least) is no double press: it goes again,
  // after the session it started is ended.
  await check("a double click or a double Enter on Today's ▶ Start starts one session and asks nothing", async () => {
    const wallMs = Math.round((await harness.sleepUntil(15, 0)) * 1000);
    const config = {
      desk: { roles: { editor: [{ name: 'Code', key: 'Code', path: '' }] } },
      projects: [{ name: 'Thesis', mode: 'studying', daily_minutes: 60 }],
      blocks: [{ id: 'double', name: 'Thesis', kind: 'studying', start: '15:00', minutes: 120, days: [0, 1, 2, 3, 4, 5, 6] }],
      blocks_seeded: true,
      onboarded: true,
    };
    writeFileSync(join(home, 'Library', 'Application Support', 'Quellmark', 'config.json'), JSON.stringify(config));
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    try {
      await page.clock.install({ time: wallMs });
      await page.goto(`${origin}/index.html?label=main`, { waitUntil: 'load' });
      await page.evaluate(() => {
        globalThis.__presses = [];
        addEventListener('click', (e) => globalThis.__presses.push(e.timeStamp), true);
      });
      const start = page.getByRole('button', { name: 'Start Thesis', exact: true });
      const end = page.getByRole('button', { name: 'End Thesis', exact: true });
      const counts = async () => {
        const { events } = await harness.state();
        return {
          starts: events.filter((e) => e.event === 'session' && e.payload !== null).length,
          cards: events.filter((e) => e.event === 'card').length,
        };
      };
      const done = [];
      for (const [how, gap] of [['click', 80], ['click', 200], ['click', 350], ['Enter', 50], ['Enter', 200], ['Enter', 350]]) {
        for (let trial = 0; trial < 5; trial += 1) {
          await start.waitFor({ timeout: 10000 });
          const before = await counts();
          const box = await start.boundingBox();
          const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
          await page.evaluate(() => (globalThis.__presses.length = 0));
          if (how === 'Enter') await start.focus();
          const first = Date.now();
          if (how === 'click') await page.mouse.click(x, y);
          else await page.keyboard.press('Enter');
          await page.waitForTimeout(Math.max(0, gap - (Date.now() - first)));
          if (how === 'click') {
            await page.mouse.down({ clickCount: 2 });
            await page.mouse.up({ clickCount: 2 });
          } else await page.keyboard.press('Enter');
          // A second press in the moment End takes Start's place clicks nothing at all: an Enter while neither has the
          // focus, a click that went down on Start and comes up on End.
          const presses = await page.evaluate(() => globalThis.__presses);
          assert(presses.length === 2 || presses.length === 1, `${presses.length} presses the page saw (${how} ${gap} ms)`);
          const seen = presses.length === 2 ? presses[1] - presses[0] : 0;
          await end.waitFor({ timeout: 10000 });
          // Time for a second start or an end's question to show.
          await page.waitForTimeout(600);
          const after = await counts();
          if (seen < 450) {
            const at = await page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? null);
            assertEqual(
              [after.starts - before.starts, after.cards - before.cards, (await harness.invoke('card_current')).value, (await harness.state()).session_active],
              [1, 0, null, true],
              `starts, cards, the card shown and the session after a double ${how} ${Math.round(seen)} ms apart`,
            );
            if (how === 'Enter') assertEqual(at, 'End Thesis', `focus after a double Enter ${Math.round(seen)} ms apart`);
            done.push(`${how} ${Math.round(seen)}`);
          }
          assertEqual((await harness.invoke('session_end', { note: null })).ok, true, 'session ended');
          if (seen < 450) break;
        }
      }
      assertEqual(done.length, 6, `double presses within 450 ms (${done.join(', ')})`);
      assertEqual(errors, [], 'page errors');
    } finally {
      await page.close();
    }
  });

  // Has `page` record the events its bridge receives, in window.__heard, as they come in (before the page's own
  // handlers run).
  function recordHeard(page) {
    return page.addInitScript(() => {
      const Source = window.EventSource;
      window.__heard = [];
      window.EventSource = class extends Source {
        constructor(...args) {
          super(...args);
          this.addEventListener('message', (m) => window.__heard.push(JSON.parse(m.data).event));
        }
      };
    });
  }

  // A session started from outside (the tray) while the main page makes its first reads: the first reads' status
  // answer, read before the start, is held back until the page has heard the session's event, and lands after it.
  await check('a session started while the main page makes its first reads shows, whatever order the answers land in', async () => {
    const config = {
      desk: { roles: { editor: [{ name: 'Code', key: 'Code', path: '' }] } },
      projects: [{ name: 'Site', mode: 'building', daily_minutes: 60 }],
      blocks: [],
      blocks_seeded: true,
      onboarded: true,
    };
    writeFileSync(join(home, 'Library', 'Application Support', 'Quellmark', 'config.json'), JSON.stringify(config));
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    await recordHeard(page);
    let held = false;
    const started = [];
    await page.route(`${origin}/invoke`, async (route) => {
      if (held || JSON.parse(route.request().postData() ?? '{}').command !== 'session_status') return route.fallback();
      held = true;
      try {
        const before = await route.fetch();
        started.push(
          await (
            await fetch(`${origin}/invoke`, {
              method: 'POST',
              body: JSON.stringify({ label: 'tray', command: 'start_session', args: { project: 'Site', mode: 'building' } }),
            })
          ).json(),
        );
        await page.waitForFunction(() => window.__heard.includes('session'), null, { timeout: 10000 });
        await route.fulfill({ response: before });
      } catch (e) {
        started.push(String(e));
        await route.fallback();
      }
    });
    try {
      await page.goto(`${origin}/index.html?label=main`, { waitUntil: 'load' });
      // Today takes the place of "Loading…" once the first reads are stored, the status read before the start among
      // them; the session's event was heard (and shown in the sidebar) before.
      await page.locator('.area main.page').waitFor({ timeout: 15000 });
      assertEqual(started, [{ ok: true, value: null }], 'the start by the tray');
      const building = page.locator('nav.sidebar .row', { hasText: 'Building' });
      assertEqual(await building.locator('.dot').count(), 1, 'the sidebar marks Building in session when the first reads land');
      await building.click();
      // Within one refresh (and after it) the Building view shows the session, not its start button.
      await page.locator('main.kind .card.live').waitFor({ timeout: 7000 });
      await page.waitForTimeout(5500);
      assertEqual(
        [await page.locator('main.kind .card.live').count(), await page.getByRole('button', { name: '▶ Start building' }).count()],
        [1, 0],
        'the live card and the start button after a refresh',
      );
      assertEqual(errors, [], 'page errors');
    } finally {
      await page.close();
      await harness.invoke('session_end', { note: null });
    }
  });

  // What the core writes on its own (a tick from a block's card, a session's note for next time) while the main page
  // opens, or while the page's save is on its way to the core, stays in the file through the page's next save, and the
  // page takes it over: Garden shows done.
  await check('a change the core writes while the main page opens or saves survives the page\'s next save', async () => {
    const file = join(home, 'Library', 'Application Support', 'Quellmark', 'config.json');
    const everyDay = [0, 1, 2, 3, 4, 5, 6];
    const { wall_secs: wall, zone } = (await harness.state()).clock;
    const today = new Intl.DateTimeFormat('sv-SE', { timeZone: zone }).format(new Date(wall * 1000));
    const fromCard = async (command, args) =>
      (await fetch(`${origin}/invoke`, { method: 'POST', body: JSON.stringify({ label: 'card', command, args }) })).json();
    const tick = () => fromCard('block_done', { id: 'garden', day: today, done: true });
    const endWithNote = () => fromCard('session_end', { note: 'page 12' });
    const kept = (config) => ({
      tick: config.done?.[today] ?? [],
      note: config.projects.find((p) => p.name === 'Site')?.resume_note ?? null,
    });
    const cases = [
      // [what, the core's write, when: while the first reads are on their way or while the page's save is, what stays]
      ['a tick during the first reads', tick, 'first reads', { tick: ['garden'], note: null }],
      ['a note during the first reads', endWithNote, 'first reads', { tick: [], note: 'page 12' }],
      ['a tick while the save is on its way', tick, 'save', { tick: ['garden'], note: null }],
    ];
    for (const [what, write, when, stays] of cases) {
      writeFileSync(
        file,
        JSON.stringify({
          onboarded: true,
          blocks_seeded: true,
          projects: [{ name: 'Site', mode: 'building' }],
          blocks: [{ id: 'garden', name: 'Garden', kind: 'offline', start: '00:00', minutes: 15, days: everyDay }],
        }),
      );
      if (write === endWithNote) {
        assertEqual((await harness.invoke('start_session', { project: 'Site', mode: 'building' })).ok, true, `${what}: started`);
      }
      const page = await context.newPage();
      const errors = [];
      page.on('pageerror', (e) => errors.push(String(e)));
      await recordHeard(page);
      const heard = (event) => page.waitForFunction((e) => window.__heard.includes(e), event, { timeout: 10000 });
      const written = [];
      let configRead;
      const configAnswered = new Promise((ok) => (configRead = ok));
      // A busy core: the platform and version reads answer only once the configuration has been read, the core has
      // written, and the page has heard of the write.
      const firstReadsHeld = when === 'first reads' ? configAnswered.then(async () => {
        written.push(await write());
        await heard(write === tick ? 'config' : 'session');
      }) : null;
      let saves = 0;
      await page.route(`${origin}/invoke`, async (route) => {
        const { command } = JSON.parse(route.request().postData() ?? '{}');
        try {
          if (command === 'get_config') {
            const response = await route.fetch();
            await route.fulfill({ response });
            configRead();
            return;
          }
          if (firstReadsHeld && (command === 'platform_name' || command === 'version')) await firstReadsHeld;
          // The core writes after the page built its save and before the save reaches it.
          if (when === 'save' && command === 'save_config' && saves++ === 0) written.push(await write());
        } catch (e) {
          written.push(String(e));
        }
        await route.fallback();
      });
      try {
        await page.goto(`${origin}/index.html?label=main`, { waitUntil: 'load' });
        await page.locator('.area main.page').waitFor({ timeout: 15000 });
        await page.getByRole('button', { name: '+ Block' }).click();
        await page.getByLabel('Name', { exact: true }).fill('Reading');
        await page.getByRole('button', { name: 'Add block' }).click();
        let saved = null;
        for (let i = 0; i < 100 && !saved; i += 1) {
          const config = JSON.parse(readFileSync(file, 'utf8'));
          if (config.blocks.some((b) => b.name === 'Reading')) saved = config;
          else await page.waitForTimeout(100);
        }
        assertEqual(written, [{ ok: true, value: null }], `${what}: the core's write`);
        assert(saved, `${what}: the page saved the new block`);
        assertEqual(kept(saved), stays, `${what}: what the file holds after the page's save`);
        if (write === tick) {
          await page.getByRole('button', { name: '✓ done: Garden' }).waitFor({ timeout: 10000 });
        }
        assertEqual(errors, [], `${what}: page errors`);
      } finally {
        await page.close();
        if ((await harness.state()).session_active) await harness.invoke('session_end', { note: null });
      }
    }
  });

  await check('nothing is fetched from outside the harness', async () => assertEqual(outside, [], 'outside requests'));
} catch (e) {
  fail('browser start', e);
} finally {
  await browser?.close();
  if (harness) await harness.stop();
  rmSync(home, { recursive: true, force: true });
}

finish();
