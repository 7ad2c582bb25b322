// Texts that must read right whatever they hold: a typed note in its own direction, a block's length whole beside a
// long name, the pill's time never smaller than the name above it, blocks of one name told apart by a screen reader,
// and every block's name in the keyboard's way.
import { planBlock, sessionStatus } from '../fixtures.js';
import { partsShown } from './layout.js';
import { controlFaults } from './readers.js';

// Monday 14 December 2026, 10:20 in Europe/Berlin (the browser's zone).
const NOW = new Date('2026-12-14T10:20:00+01:00');
const SIZES = [
  { width: 880, height: 620 },
  { width: 640, height: 480 },
  { width: 1280, height: 800 },
];
const LONG_RTL = 'مراجعة الفصل الثالث من أطروحة الدكتوراه والملاحق';

export default async function textChecks({ check, openWindow, assert, assertEqual, win, shot, defaults }) {
  const config = (blocks) => ({ ...defaults, onboarded: true, blocks });
  // The main window on Today with `blocks` as the plan, at `viewport` where one is given, handed to `use`, closed after.
  const onToday = async (blocks, use, viewport = undefined) => {
    const { page } = await openWindow({ ...win('main'), ...(viewport && { viewport }) }, { config: config(blocks) }, { clock: NOW });
    try {
      await page.locator('.timeline .block').first().waitFor({ timeout: 5000 });
      await use(page);
    } finally {
      await page.close();
    }
  };

  // A note begun in Arabic with a page number and English words in it reads from its first word, at the right.
  for (const [kind, card, field] of [
    ['end', { kind: 'end', project: 'Thesis', minutes: 65, target_minutes: 90, note: null }, 'textarea'],
    ['allow', { kind: 'allow', project: 'Thesis' }, 'input'],
  ]) {
    await check(`the ${kind} card's field takes the direction of what is typed into it`, async () => {
      const { page } = await openWindow(win('card'), { card });
      try {
        const box = page.locator(`.card ${field}`);
        await box.waitFor({ timeout: 5000 });
        const direction = () => box.evaluate((e) => getComputedStyle(e).direction);
        await box.pressSequentially('وصلت إلى الصفحة 12 of chapter 4.');
        assertEqual(await direction(), 'rtl', 'an Arabic note');
        await shot(page, `texts-${kind}-card-rtl`);
        await box.fill('page 12 done, next وصلت');
        assertEqual(await direction(), 'ltr', 'an English note');
      } finally {
        await page.close();
      }
    });
  }

  // The banner's stop keys are its point: at the banner window's size they stay whole with the words after the name,
  // and the name gives way, whatever its direction.
  for (const [name, text, whole] of [
    ['a long name', 'Überlange Projektbezeichnung für Doktorarbeit · Studying · ⌃⌥⌘E to stop', ['Studying', '⌃⌥⌘E to stop']],
    ['a long right-to-left name', `${LONG_RTL} · Building · ⌃⌥⌘E to stop`, ['Building', '⌃⌥⌘E to stop']],
    ['a long note', 'Last time: stopped halfway through the second proof of the lemma about compact sets · ⌃⌥⌘E to stop', ['⌃⌥⌘E to stop']],
    ['a short line', 'Blocked: Steam', ['Blocked: Steam']],
  ]) {
    await check(`the banner's stop keys stay whole and the name gives way, ${name}`, async () => {
      const { page } = await openWindow(win('banner'), { bannerText: text });
      try {
        await page.locator('.banner').waitFor({ timeout: 5000 });
        await shot(page, `texts-banner-${name.replace(/ /g, '-')}`, { omitBackground: true });
        const shown = await partsShown(page, '.banner', whole);
        assertEqual(shown, Object.fromEntries(whole.map((part) => [part, 'whole'])), 'the parts that stay whole');
      } finally {
        await page.close();
      }
    });
  }

  // Now (10:00, 59 min, with its minutes left and a start button), later and past blocks, each with a long name.
  const day = [
    planBlock({ id: 'past', name: LONG_RTL, start: '08:00', minutes: 45 }),
    planBlock({ id: 'now', name: LONG_RTL, start: '10:00', minutes: 59 }),
    planBlock({ id: 'later', name: LONG_RTL, start: '12:00', minutes: 45 }),
    planBlock({ id: 'long', name: 'Thesis chapter three, the long literature review', start: '14:00', minutes: 240 }),
  ];
  for (const size of SIZES) {
    const at = `${size.width}x${size.height}`;
    await check(`a block's length shows whole beside a long name on Today at ${at}`, () =>
      onToday(day, async (page) => {
        const lengths = await page.locator('.timeline .block .len').evaluateAll((els) =>
          els.map((e) => {
            const s = __layout.seen(e);
            return { text: e.textContent, whole: s.width > 0 && s.seenWidth >= s.width - 0.5 && e.scrollWidth <= e.clientWidth + 0.5 };
          }),
        );
        assertEqual(lengths, ['45 min', '59 min', '45 min', '240 min'].map((text) => ({ text, whole: true })), 'lengths');
        await shot(page, `texts-today-lengths-${at}`);
      }, size),
    );
  }

  // A running block at the main window's sizes: its name keeps room for about its first ten letters and its numbers
  // stay whole; the words around the numbers give way first.
  for (const size of SIZES) {
    const at = `${size.width}x${size.height}`;
    for (const [which, name, first] of [
      ['a short name', 'Thesis chapter', 'Thesis cha'],
      ['a long name', 'Thesis chapter three, the long literature review', 'Thesis cha'],
      ['a long right-to-left name', LONG_RTL, 'مراجعة الف'],
    ]) {
      await check(`a running block's name keeps ten letters beside whole numbers on Today at ${at}, ${which}`, async () => {
        const thesis = planBlock({ id: 'thesis', name, start: '09:40', minutes: 59 });
        const status = sessionStatus({ project: name, block: 'thesis', block_ends: NOW.getTime() / 1000 + 19 * 60 });
        const { page } = await openWindow({ ...win('main'), viewport: size }, { config: config([thesis]), status }, { clock: NOW });
        try {
          const running = '.timeline .block.st-running';
          await page.locator(`${running} .go`).waitFor({ timeout: 5000 });
          await shot(page, `texts-today-running-${at}-${which.replace(/ /g, '-')}`);
          const whole = [first, '59 min', '19 min', 'End'];
          assertEqual(await partsShown(page, running, whole), Object.fromEntries(whole.map((part) => [part, 'whole'])), 'the running block');
        } finally {
          await page.close();
        }
      });
    }
  }

  // The time line at the width the pill leaves it: its type never under the name's; the target goes first.
  for (const [name, over, target] of [
    ['past ten hours with a target', { today_secs: 36309, target_minutes: 600 }, false],
    ['a short line with a target', { today_secs: 42, target_minutes: 90 }, true],
  ]) {
    await check(`the pill's time is never smaller than the name above it, ${name}`, async () => {
      const { page } = await openWindow(win('timer'), { status: sessionStatus({ project: 'Thesis chapter three', ...over }) });
      try {
        await page.locator('.pill .time').waitFor({ timeout: 5000 });
        // Fitted once the type is loaded and the resize observer has had its frame.
        await page.evaluate(() => document.fonts.ready.then(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))));
        const got = await page.locator('.pill').evaluate((p) => {
          const px = (sel) => parseFloat(getComputedStyle(p.querySelector(sel)).fontSize);
          const time = p.querySelector('.time');
          const shown = [...time.querySelectorAll('*')].filter((e) => e.getClientRects().length > 0).map((e) => e.textContent);
          return { time: px('.time'), name: px('.project'), shown, fits: time.scrollWidth <= time.clientWidth + 0.5 };
        });
        await shot(page, `texts-pill-${name.replace(/ /g, '-')}`, { omitBackground: true });
        assert(got.time >= got.name, `the time at ${got.time} px, the name at ${got.name} px`);
        assert(got.fits, 'the time line fits');
        assertEqual(got.shown.some((t) => t.includes('/')), target, `the target shown (${got.shown.join('|')})`);
      } finally {
        await page.close();
      }
    });
  }

  // Once the target gave way to a long time, it comes back wherever the line fits again: the time short again, a
  // wider window, a pause and then a short time.
  await check("the pill's target comes back once the time line fits again", async () => {
    const status = (over) => sessionStatus({ project: 'Thesis chapter three', target_minutes: 90, ...over });
    const { page } = await openWindow(win('timer'), { status: status({ today_secs: 36309 }) });
    try {
      await page.locator('.pill .time').waitFor({ timeout: 5000 });
      const shown = {};
      for (const [step, width, over] of [
        ['ten hours', 236, { today_secs: 36309 }],
        ['a short time', 236, { today_secs: 42 }],
        ['ten hours again', 236, { today_secs: 36309 }],
        ['a wider window', 480, { today_secs: 36309 }],
        ['the narrow window', 236, { today_secs: 36309 }],
        ['paused', 236, { today_secs: 36309, paused: true }],
        ['resumed, short', 236, { today_secs: 42 }],
      ]) {
        await page.setViewportSize({ width, height: 64 });
        const next = status(over);
        await page.evaluate((s) => (globalThis.__quellmarkMock.current.state.status = s), next);
        const clock = next.paused ? 'Paused' : next.today_secs === 42 ? '0:42' : '10:05:09';
        await page.waitForFunction((c) => document.querySelector('.pill .time')?.textContent.startsWith(c), clock, { timeout: 5000 });
        await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
        shown[step] = await page.locator('.pill .time').evaluate((time) =>
          [...time.querySelectorAll('span')].some((e) => e.getClientRects().length > 0),
        );
      }
      await shot(page, 'texts-pill-target-back', { omitBackground: true });
      assertEqual(
        shown,
        { 'ten hours': false, 'a short time': true, 'ten hours again': false, 'a wider window': true, 'the narrow window': false, paused: false, 'resumed, short': true },
        'the target shown',
      );
    } finally {
      await page.close();
    }
  });

  // Two blocks of one name, both running now on Today, and at 08:00 and 12:00 on their kind's page; two more of that
  // name at 16:00, on Mondays and on Tuesdays, which only their kind's page shows together.
  const twins = [
    planBlock({ id: 'g1', name: 'German', start: '10:00', minutes: 60 }),
    planBlock({ id: 'g2', name: 'German', start: '10:15', minutes: 60 }),
    planBlock({ id: 'g3', name: 'Gym', kind: 'offline', start: '08:00', minutes: 45 }),
    planBlock({ id: 'g4', name: 'Gym', kind: 'offline', start: '12:00', minutes: 45 }),
    planBlock({ id: 'g5', name: 'German', start: '16:00', minutes: 30, days: [0] }),
    planBlock({ id: 'g6', name: 'German', start: '16:00', minutes: 30, days: [1] }),
  ];
  await check('blocks of one name are told apart by their start times, and by their days where they start alike', () =>
    onToday(twins, async (page) => {
      assertEqual(await controlFaults(page), [], 'Today');
      for (const name of ['Start German at 10:00', 'Start German at 10:15', 'Tick done: Gym at 08:00']) {
        await page.getByRole('button', { name, exact: true }).waitFor({ timeout: 2000 });
      }
      await page.locator('.sidebar button').filter({ hasText: 'Studying' }).first().click();
      await page.locator('.blk').first().waitFor({ timeout: 5000 });
      assertEqual(await controlFaults(page), [], 'Studying');
      for (const name of ['Start German at 10:15', 'Start German at 16:00 on Monday', 'Start German at 16:00 on Tuesday']) {
        await page.getByRole('button', { name, exact: true }).waitFor({ timeout: 2000 });
      }
    }),
  );

  const four = [
    planBlock({ id: 'a', name: 'Gym', kind: 'offline', start: '08:00', minutes: 45 }),
    planBlock({ id: 'b', name: 'Thesis', start: '10:00', minutes: 60 }),
    planBlock({ id: 'c', name: 'Site', kind: 'building', start: '10:15', minutes: 45 }),
    planBlock({ id: 'd', name: 'Week review', kind: 'planning', start: '16:30', minutes: 30 }),
  ];
  await check('Tab from "+ Block" reaches every block\'s name', () =>
    onToday(four, async (page) => {
      await page.locator('.timeline .block .title').evaluateAll((els) => els.forEach((e, i) => (e.dataset.nameOf = String(i))));
      await page.getByRole('button', { name: '+ Block' }).focus();
      const reached = new Set();
      for (let i = 0; i < 40; i += 1) {
        await page.keyboard.press('Tab');
        const at = await page.evaluate(() => document.activeElement?.dataset.nameOf ?? null);
        if (at !== null) reached.add(at);
      }
      assertEqual([...reached].sort(), ['0', '1', '2', '3'], "blocks' names reached");
    }),
  );
}
