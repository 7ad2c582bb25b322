// The views in Chromium, as the user sees them: a screenshot of each, and the gestures that jsdom cannot run (the
// pill's drag handle, dragging blocks on the timeline).
import { planBlock, sessionStatus, signedInAccount } from '../fixtures.js';
import { assertNamesRead, assertOneLine, assertWhole, sideways } from './layout.js';

// Monday 14 December 2026, 10:20 in Europe/Berlin (the browser's zone).
const NOW = new Date('2026-12-14T10:20:00+01:00');
const TODAY = '2026-12-14';

const status = (over = {}) =>
  sessionStatus({ started: Math.floor(NOW.getTime() / 1000) - 1500, today_secs: 3909, session_secs: 1500, total_secs: 1500, target_minutes: 90, ...over });

const block = (id, name, kind, start, minutes, over = {}) => planBlock({ id, name, kind, start, minutes, ...over });

function mainConfig(defaults, blocks) {
  return {
    ...defaults,
    onboarded: true,
    desk: { ...defaults.desk, roles: { ...defaults.desk.roles, editor: [{ name: 'Code', key: 'Code', path: '' }] } },
    blocks,
  };
}

const partnerAccount = signedInAccount({
  email: 'me@example.com',
  partner: {
    name: 'Sam Lee',
    username: 'sam',
    active: { mode: 'building', project: 'Site', started_at: new Date(NOW.getTime() - 25 * 60000).toISOString() },
    today_min: 40,
    together: 3,
  },
});

const CARDS = [
  ['distraction', { kind: 'distraction', label: 'YouTube', host: 'youtube.com', minutes: 25, total_minutes: 40, tone: 'straight' }],
  ['start', { kind: 'start', project: 'Thesis', mode: 'studying', done_minutes: 30, target_minutes: 90 }],
  ['block', { kind: 'block', id: 'b1', name: 'German', block_kind: 'studying', minutes: 60, left: 40 }],
  ['block-offline', { kind: 'block', id: 'b2', name: 'Gym', block_kind: 'offline', minutes: 45, left: 45 }],
  ['blockend', { kind: 'blockend', name: 'German', minutes: 58 }],
  ['nudge', { kind: 'nudge', name: 'Sam', mode: 'building', started: true }],
  ['request', { kind: 'request', id: 'r1', name: '', username: 'ali' }],
  ['target', { kind: 'target', project: 'Thesis', minutes: 95 }],
  ['allow', { kind: 'allow', project: 'Thesis' }],
  ['end', { kind: 'end', project: 'Thesis', minutes: 65, target_minutes: 90, note: 'chapter 3 intro' }],
];

export default async function viewChecks({ check, openWindow, assert, assertEqual, win, shot, defaults }) {

  // The time line is read at a glance: one line inside the 236 by 64 window, never cut; past an hour with a target its
  // type gives way instead.
  for (const [name, over, text] of [
    ['running', {}, '1:05:09 / 90 min'],
    ['paused', { paused: true }, 'Paused'],
    ['allowed', { allowed_secs: 61 }, 'Allowed 2 min'],
    ['allowed ten minutes', { allowed_secs: 600 }, 'Allowed 10 min'],
    ['minutes', { today_secs: 1500, target_minutes: 60 }, '25:00 / 60 min'],
    ['hours', { today_secs: 3909, target_minutes: 120 }, '1:05:09 / 120 min'],
    ['a long day', { today_secs: 36009, target_minutes: 480 }, '10:00:09 / 480 min'],
  ]) {
    await check(`the timer pill, ${name}`, async () => {
      const { page, errors } = await openWindow(win('timer'), { status: status(over) });
      try {
        await page.locator('.pill').waitFor({ timeout: 5000 });
        await shot(page, `timer-${name.replace(/ /g, '-')}`, { omitBackground: true });
        const line = await page.locator('.time').textContent();
        assertEqual(line, text, 'time line');
        await assertWhole(page, '.pill .time', assert);
        await assertOneLine(page, '.pill .time', assert);
        const inside = await page.locator('.pill .time').evaluate((e) => {
          const range = document.createRange();
          range.selectNodeContents(e);
          const r = range.getBoundingClientRect();
          return r.left >= 0 && r.top >= 0 && r.right <= 236 && r.bottom <= 64;
        });
        assert(inside, 'the time line lies inside the window');
        const bg = await page.evaluate(() => [getComputedStyle(document.documentElement).backgroundColor, getComputedStyle(document.body).backgroundColor]);
        assertEqual(bg, ['rgba(0, 0, 0, 0)', 'rgba(0, 0, 0, 0)'], 'transparent page');
        assertEqual(errors, [], 'page errors');
      } finally {
        await page.close();
      }
    });
  }

  await check('the pill fits its time line again as the clock passes the hour', async () => {
    const { page } = await openWindow(win('timer'), { status: status({ today_secs: 3598, target_minutes: 120 }) });
    try {
      await page.locator('.pill .time', { hasText: '59:58 / 120 min' }).waitFor({ timeout: 5000 });
      await page.evaluate(() => (globalThis.__quellmarkMock.current.state.status.today_secs = 3609));
      await page.locator('.pill .time', { hasText: '1:00:09 / 120 min' }).waitFor({ timeout: 5000 });
      await assertWhole(page, '.pill .time', assert);
      await assertOneLine(page, '.pill .time', assert);
    } finally {
      await page.close();
    }
  });

  // The window may be drawn before it has its size; a paused line never changes to be fitted again.
  await check('the pill fits its time line again when its window gets its size', async () => {
    const { page } = await openWindow({ ...win('timer'), viewport: { width: 150, height: 64 } }, { status: status({ paused: true }) });
    try {
      await page.locator('.pill .time').waitFor({ timeout: 5000 });
      await page.setViewportSize(win('timer').viewport);
      await page.waitForFunction(() => getComputedStyle(document.querySelector('.pill .time')).fontSize === '15px', null, { timeout: 5000 });
      await assertWhole(page, '.pill .time', assert);
    } finally {
      await page.close();
    }
  });

  await check('a press on the pill padding drags the window; one on a button or the ring does not', async () => {
    const { page } = await openWindow(win('timer'), { status: status() });
    try {
      await page.locator('.pill').waitFor({ timeout: 5000 });
      const drags = () => page.evaluate(() => globalThis.__quellmarkMock.current.shellCalls.filter((c) => c.op === 'start_dragging').length);
      for (const target of ['button[aria-label="Pause"]', '.ring', '.project']) {
        await page.locator(target).dispatchEvent('mousedown', { button: 0 });
      }
      assertEqual(await drags(), 0, 'drags after presses on button, ring and name');
      const box = await page.locator('.pill').boundingBox();
      await page.mouse.move(box.x + 5, box.y + box.height / 2);
      await page.mouse.down();
      await page.mouse.up();
      assertEqual(await drags(), 1, 'drags after a press on the padding');
      const calls = await page.evaluate(() => globalThis.__quellmarkMock.current.callsOf('session_pause'));
      assertEqual(calls, [], 'no pause from the presses');
    } finally {
      await page.close();
    }
  });

  await check('without a session the timer window is fully transparent', async () => {
    const { page } = await openWindow(win('timer'));
    try {
      await page.locator('main.timer').waitFor({ state: 'attached', timeout: 5000 });
      const png = await page.screenshot({ omitBackground: true });
      await shot(page, 'timer-none', { omitBackground: true });
      assertEqual(await page.locator('.pill').count(), 0, 'pill drawn');
      assert(png.length < 2000, `an empty transparent picture is small (${png.length} bytes)`);
    } finally {
      await page.close();
    }
  });

  await check('the big timer on a cover at 1280x800', async () => {
    const config = { ...defaults, screens: { ...defaults.screens, others: 'timer' } };
    const { page, errors } = await openWindow(win('screen-1'), { config, status: status({ today_secs: 2700 }) });
    try {
      await page.locator('.big .clock').waitFor({ timeout: 5000 });
      assertEqual(await page.locator('.clock').textContent(), '45:00', 'clock');
      await shot(page, 'screen-big-timer');
      assertEqual(errors, [], 'page errors');
    } finally {
      await page.close();
    }
  });

  await check('the banner', async () => {
    const { page } = await openWindow(win('banner'), { bannerText: 'Blocked: Steam' });
    try {
      await page.locator('.banner').waitFor({ timeout: 5000 });
      await shot(page, 'banner', { omitBackground: true });
    } finally {
      await page.close();
    }
  });

  for (const [name, card] of CARDS) {
    await check(`the ${name} card`, async () => {
      const { page, errors } = await openWindow(win('card'), { card });
      try {
        await page.locator('.card').waitFor({ timeout: 5000 });
        await shot(page, `card-${name}`, { omitBackground: true });
        const overflow = await page.evaluate(() => {
          const r = document.querySelector('.card').getBoundingClientRect();
          return r.bottom > innerHeight || r.top < 0;
        });
        assertEqual(overflow, false, 'card fits the window');
        assertEqual(errors, [], 'page errors');
      } finally {
        await page.close();
      }
    });
  }

  const threeOverlapping = [
    block('a', 'German', 'studying', '09:00', 60),
    block('b', 'Site', 'building', '09:30', 60, { folder: '/Users/ann/code/site' }),
    block('c', 'Reading', 'studying', '10:00', 30),
    block('d', 'Gym', 'offline', '12:00', 60, { days: [], date: TODAY }),
    block('e', 'Planning', 'planning', '14:00', 45),
  ];

  await check('Today with overlapping blocks, the now marker and the partner cards', async () => {
    const config = mainConfig(defaults, threeOverlapping);
    const { page, errors } = await openWindow(
      win('main'),
      { config, status: status({ block: 'b', block_ends: Math.floor(NOW.getTime() / 1000) + 40 * 60 }), account: partnerAccount },
      { clock: NOW },
    );
    try {
      await page.locator('.timeline .block').first().waitFor({ timeout: 5000 });
      await page.getByText('In a block').waitFor({ timeout: 5000 });
      assertEqual(await page.locator('.now').count(), 1, 'now marker');
      assertEqual(await page.locator('.block.narrow').count(), 3, 'narrow blocks');
      await shot(page, 'today');
      assertEqual(errors, [], 'page errors');
    } finally {
      await page.close();
    }
  });

  // Texts far longer than any window: a block's name, a resume note, an e-mail address waiting for its code.
  const LONG = 'x'.repeat(10000);
  const NOTE = 'the second example of chapter three needs a figure and a table, '.repeat(4).slice(0, 250);
  const longConfig = mainConfig(defaults, [block('long', LONG, 'building', '10:00', 60), block('site', 'Site', 'building', '14:00', 45)]);
  const longTexts = {
    config: {
      ...longConfig,
      desk: { ...longConfig.desk, always_allowed: [{ name: LONG, key: 'long', path: '' }] },
      watch: { ...longConfig.watch, enabled: true },
      projects: [{ name: 'Thesis', mode: 'studying', daily_minutes: 60, resume_note: NOTE }],
    },
    account: {
      configured: true, signed_in: false, email: null, name: null, username: null, share: 'totals',
      pending_email: `${LONG}@example.com`, online: true, asked: null, partner: null, requests: [],
    },
    watchUnsorted: [[`${LONG}.example.com`, 12], ['puzzles.example.net', 4]],
  };
  const longHistory = {
    days: ['Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun', 'Mon'].map((label) => ({
      label, focused: { [LONG]: 50, Site: 20 }, distracted: {}, by_kind: { building: 70 }, target: 60, target_met: true,
    })),
    streak: 7,
    notes: { Thesis: NOTE },
  };
  for (const size of [{ width: 880, height: 620 }, { width: 640, height: 480 }]) {
    const at = `${size.width}x${size.height}`;
    await check(`long texts leave Today, Building, History, Partner and Settings no wider than the window at ${at}`, async () => {
      const { page, errors } = await openWindow({ ...win('main'), viewport: size }, longTexts, { clock: NOW });
      try {
        await page.evaluate((h) => globalThis.__quellmarkMock.current.answer('history_week', h), longHistory);
        const go = (label) => page.locator('.sidebar button').filter({ hasText: label }).first().click();
        const views = [
          ['Today', '.timeline .block'],
          ['Building', '.blk'],
          ['History', '.day'],
          ['Add a partner', 'text=Sent to'],
          ['Settings', '.item'],
        ];
        for (const [label, ready] of views) {
          await go(label);
          await page.locator(ready).first().waitFor({ timeout: 5000 });
          // The view before was scrolled by the measuring; this one opens at its top.
          assertEqual(await page.locator('.frame > .area').evaluate((a) => a.scrollTop), 0, `${label}: scrolled`);
          assertEqual(await sideways(page), [], `${label}: sideways scrolling`);
          await shot(page, `long-texts-${at}-${label.toLowerCase().replace(/ /g, '-')}`);
          if (label === 'Today') await assertNamesRead(page, '.timeline .block .name', 60, assert);
          if (label === 'History') {
            await assertWhole(page, '.two .val', assert);
            // The note wraps beside its project's name; the name keeps its one line.
            const [height, font] = await page.locator('.line', { hasText: 'Thesis' }).locator('.name').evaluate((e) => [e.getBoundingClientRect().height, parseFloat(getComputedStyle(e).fontSize)]);
            assert(height < 2 * font, `the project's name is ${height} px high`);
            // The week's figures ("8 h 10") keep one line in their narrow cards.
            const figures = await page.locator('.three .big:not(:has(small))').evaluateAll((els) =>
              els.map((e) => [e.textContent, e.getBoundingClientRect().height, parseFloat(getComputedStyle(e).fontSize)]),
            );
            assertEqual(figures.length, 2, 'figures measured');
            for (const [text, h, size] of figures) assert(h < 2 * size, `"${text}" is ${h} px high`);
          }
        }
        assertEqual(errors, [], 'page errors');
      } finally {
        await page.close();
      }
    });
  }

  await check('the block editor', async () => {
    const config = mainConfig(defaults, threeOverlapping);
    const { page } = await openWindow(win('main'), { config, account: partnerAccount }, { clock: NOW });
    try {
      await page.locator('.timeline .block').first().waitFor({ timeout: 5000 });
      await page.getByRole('button', { name: '+ Block' }).click();
      await page.getByText('Add a block').waitFor({ timeout: 5000 });
      await page.getByRole('button', { name: 'Building' }).last().click();
      await page.getByText('+ Link a project folder').click();
      await shot(page, 'block-editor');
      await page.keyboard.press('Escape');
      assertEqual(await page.locator('.sheet').count(), 0, 'editor closed by Escape');
    } finally {
      await page.close();
    }
  });

  async function dragBlock(page, name, dy) {
    const box = await page.locator('.block', { hasText: name }).boundingBox();
    await page.mouse.move(box.x + 20, box.y + 8);
    await page.mouse.down();
    for (let i = 1; i <= 6; i += 1) await page.mouse.move(box.x + 20, box.y + 8 + (dy * i) / 6);
    await page.mouse.up();
  }
  const savedConfigs = (page) => page.evaluate(() => globalThis.__quellmarkMock.current.callsOf('save_config').map((a) => a.config));

  await check('dragging a one-off block 66 px down moves it 90 minutes and saves once', async () => {
    const config = mainConfig(defaults, [block('d', 'Gym', 'offline', '12:00', 60, { days: [], date: TODAY })]);
    const { page } = await openWindow(win('main'), { config }, { clock: NOW });
    try {
      await page.locator('.timeline .block').first().waitFor({ timeout: 5000 });
      await dragBlock(page, 'Gym', 66);
      await page.waitForTimeout(900);
      const saves = await savedConfigs(page);
      assertEqual(saves.length, 1, 'saves');
      assertEqual(saves[0].blocks.map((b) => b.start), ['13:30'], 'saved start');
      assertEqual(await page.locator('.sheet').count(), 0, 'no editor after a drag');
    } finally {
      await page.close();
    }
  });

  await check('dragging a repeating block and answering "Just today" skips today and adds a one-off block', async () => {
    const config = mainConfig(defaults, [block('a', 'German', 'studying', '09:00', 60)]);
    const { page } = await openWindow(win('main'), { config }, { clock: NOW });
    try {
      await page.locator('.timeline .block').first().waitFor({ timeout: 5000 });
      await dragBlock(page, 'German', 44);
      await page.getByText('It repeats. Change just today, or every day it happens?').waitFor({ timeout: 5000 });
      await shot(page, 'today-repeat-question');
      await page.waitForTimeout(600);
      assertEqual((await savedConfigs(page)).length, 0, 'saves while asking');
      await page.getByRole('button', { name: 'Just today' }).click();
      await page.waitForTimeout(900);
      const saves = await savedConfigs(page);
      assertEqual(saves.length, 1, 'saves');
      const [repeating, oneOff] = saves[0].blocks;
      assertEqual([repeating.start, repeating.minutes, repeating.skip], ['09:00', 60, [TODAY]], 'repeating block');
      assertEqual([oneOff.name, oneOff.start, oneOff.minutes, oneOff.days, oneOff.date, oneOff.skip], ['German', '10:00', 60, [], TODAY, []], 'one-off');
      assert(/^b[0-9a-z]+$/.test(oneOff.id) && oneOff.id !== 'a', `one-off id ${oneOff.id}`);
    } finally {
      await page.close();
    }
  });
}
