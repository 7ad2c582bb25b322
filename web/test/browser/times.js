// The start time as a user types it, in the block editor and in the first run's day step: a time of day is taken and
// stored with two-digit hours; any other text is refused with its reason beside the field, read out with the field,
// and nothing of it is stored.
import { planBlock } from '../fixtures.js';

// Monday 14 December 2026, 10:20 in Europe/Berlin (the browser's zone).
const NOW = new Date('2026-12-14T10:20:00+01:00');

// Impossible times, unreadable ones and texts a cut would have turned into a wrong time.
export const REFUSED = ['25:99', '99:99', '24:00', '09:75', '7', 'abc', '', '-1:00', '7:5', '9:30 ', '٠٨:٣٠', '08:00pm'];

/** What Chromium's accessibility tree tells a screen reader of the one element matching `selector`. */
export async function axField(page, selector) {
  const cdp = await page.context().newCDPSession(page);
  try {
    const { root } = await cdp.send('DOM.getDocument', { depth: 0 });
    const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector });
    const { nodes } = await cdp.send('Accessibility.getPartialAXTree', { nodeId, fetchRelatives: false });
    const node = nodes[0];
    const prop = (name) => node.properties?.find((p) => p.name === name)?.value?.value;
    return {
      name: String(node.name?.value ?? ''),
      description: String(node.description?.value ?? '').trim(),
      invalid: prop('invalid') ?? 'false',
    };
  } finally {
    await cdp.detach();
  }
}

/**
 * Types `text` into the field (key by key, as a user does, so that a length limit would cut it), then presses
 * `key`; returns what the field holds, what a reader hears of it and the reason shown beside it (null when the
 * field is gone: its form took the text).
 */
export async function typeTime(page, selector, text, key = 'Enter') {
  const field = page.locator(selector);
  await field.fill('');
  if (text) await field.pressSequentially(text);
  await page.keyboard.press(key);
  // The form took the text and closed.
  if ((await field.count()) === 0) return null;
  const shown = await field.evaluate((e) => {
    const id = e.getAttribute('aria-describedby');
    const note = id ? document.getElementById(id) : null;
    const r = note?.getBoundingClientRect();
    return { value: e.value, note: note?.textContent.trim() ?? '', visible: Boolean(r && r.width > 0 && r.height > 0) };
  });
  return { ...shown, ...(await axField(page, selector)) };
}

export default async function timeChecks({ check, openWindow, assert, assertEqual, win, shot, defaults }) {
  const thesis = planBlock({ id: 'thesis', name: 'Thesis', start: '10:00', minutes: 60 });
  const config = { ...defaults, onboarded: true, blocks: [thesis] };
  const openEditor = async (page) => {
    await page.locator('.block', { hasText: 'Thesis' }).locator('.title').click();
    await page.getByText('Edit block').waitFor({ timeout: 5000 });
  };
  const stored = (page) => page.evaluate(() => globalThis.__quellmarkMock.current.state.config.blocks.map((b) => b.start));
  const saves = (page) => page.evaluate(() => globalThis.__quellmarkMock.current.callsOf('save_config').length);

  await check('the editor refuses a start that is no time of day, says why beside the field and stores nothing', async () => {
    const { page, errors } = await openWindow(win('main'), { config }, { clock: NOW });
    try {
      await page.locator('.timeline .block').first().waitFor({ timeout: 5000 });
      await openEditor(page);
      for (const text of REFUSED) {
        const got = await typeTime(page, '#block-start', text);
        const what = `"${text}"`;
        assert(got !== null, `${what} was taken: the editor closed`);
        assertEqual(got.value, text, `${what} kept whole in the field`);
        assert(got.note !== '' && got.visible, `${what}: a reason beside the field (got "${got.note}")`);
        assertEqual([got.invalid, got.description], ['true', got.note], `${what}: what a reader hears`);
        assert(await page.getByText('Edit block').isVisible(), `${what}: the editor stays open`);
        assert(await page.getByRole('button', { name: 'Save' }).isDisabled(), `${what}: Save is off`);
        if (text === '25:99') await shot(page, 'times-editor-refused');
        // Up and Down step only a time of day: an impossible one stays as typed, still refused.
        for (const key of ['ArrowUp', 'ArrowDown']) {
          await page.keyboard.press(key);
          assertEqual(await page.locator('#block-start').inputValue(), text, `${what} after ${key}`);
        }
      }
      await page.keyboard.press('Escape');
      await page.getByText('Edit block').waitFor({ state: 'detached', timeout: 5000 });
      // Past the page's save delay on its own clock: a save made on the way out would have gone.
      await page.clock.runFor(2000);
      assertEqual([await stored(page), await saves(page)], [['10:00'], 0], 'the stored plan');
      assertEqual(errors, [], 'page errors');
    } finally {
      await page.close();
    }
  });

  await check('the editor stores a start with two-digit hours, and a mended time clears its reason', async () => {
    const { page } = await openWindow(win('main'), { config }, { clock: NOW });
    try {
      await page.locator('.timeline .block').first().waitFor({ timeout: 5000 });
      for (const [text, start] of [['7:05', '07:05'], ['23:59', '23:59'], ['0:00', '00:00']]) {
        await openEditor(page);
        assert((await typeTime(page, '#block-start', '24:00')) !== null, '"24:00" was taken: the editor closed');
        await page.locator('#block-start').fill(text);
        const got = await axField(page, '#block-start');
        const notes = await page.locator('.sheet .field-problem').count();
        assertEqual([notes, got.invalid, got.description], [0, 'false', ''], `"${text}" after "24:00"`);
        await page.keyboard.press('Enter');
        await page.getByText('Edit block').waitFor({ state: 'detached', timeout: 5000 });
        await page.waitForFunction((s) => globalThis.__quellmarkMock.current.state.config.blocks[0].start === s, start, { timeout: 5000 });
      }
    } finally {
      await page.close();
    }
  });

  await check("the first run's day step refuses a start that is no time of day with its reason, and stores 07:05", async () => {
    const { page } = await openWindow(win('main'), { config: { ...defaults, onboarded: false, blocks: [] } }, { clock: NOW });
    try {
      await page.getByText('Building', { exact: true }).click();
      await page.getByText('Continue').click();
      await page.getByText('Plan a normal day').waitFor({ timeout: 5000 });
      const field = '.row input.time';
      for (const text of ['25:99', '08:00pm', '9:30 ']) {
        const got = await typeTime(page, field, text, 'Tab');
        assert(got !== null, `"${text}": the field is gone`);
        assertEqual(got.value, text, `"${text}" kept whole`);
        assert(got.note !== '' && got.visible, `"${text}": a reason beside the field`);
        assertEqual([got.invalid, got.description], ['true', got.note], `"${text}": what a reader hears`);
        assert(await page.getByRole('button', { name: 'Continue' }).isDisabled(), `"${text}": Continue is off`);
      }
      await shot(page, 'times-day-step-refused');
      await typeTime(page, field, '7:05', 'Tab');
      for (let i = 0; i < 5 && !(await page.getByText('Open Today').isVisible()); i += 1) {
        await page.getByRole('button', { name: 'Continue' }).click();
      }
      // Open Today takes the place of the Continue just pressed, and ignores a click for a double click's time.
      await page.waitForTimeout(500);
      await page.getByText('Open Today').click();
      await page.waitForFunction(() => globalThis.__quellmarkMock.current.state.config.onboarded === true, null, { timeout: 5000 });
      assertEqual(await stored(page), ['07:05'], 'the stored plan');
    } finally {
      await page.close();
    }
  });
}
