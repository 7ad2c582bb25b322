// Where the keyboard is, as a user without a mouse sees it: every Tab stop of the main window's views, the block
// editor and the cards must look clearly different focused and unfocused, and after each action focus lands on a
// named control inside the right place, never on the page's body; what lies behind an open editor or question is out
// of the keyboard's and a screen reader's reach.
import { PNG } from 'playwright-core/lib/utilsBundle';
import { planBlock, signedInAccount } from '../fixtures.js';
import { axTree, dragToRepeatQuestion, roleOf, said } from './readers.js';
import { MONDAY as NOW, mondayApp, mondayCards, mondayConfig, mondayPartner, mondayRunning } from './page-fixtures.js';

const MAIN = { width: 880, height: 620 };

// A pixel is part of the focus indicator when its focused and unfocused colours differ by a contrast of 3:1 at least.
const CONTRAST = 3;
// The indicator must cover at least this share of a 2 px ring along the control's edge: antialiasing or a changed
// text colour covers a few pixels, not a ring.
const RING_SHARE = 0.75;
// The indicator lies on or around the control, not elsewhere on the page.
const NEAR_PX = 8;

const linear = Array.from({ length: 256 }, (_, v) => {
  const c = v / 255;
  return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
});
const luminance = (d, i) => 0.2126 * linear[d[i]] + 0.7152 * linear[d[i + 1]] + 0.0722 * linear[d[i + 2]];

/** The pixels whose colour changed by the contrast ratio above between two screenshots: their count and bounds. */
function changedPixels(a, b) {
  const one = PNG.sync.read(a);
  const two = PNG.sync.read(b);
  let count = 0;
  const bounds = { x0: Infinity, y0: Infinity, x1: -Infinity, y1: -Infinity };
  for (let y = 0; y < one.height; y += 1) {
    for (let x = 0; x < one.width; x += 1) {
      const i = (y * one.width + x) * 4;
      const la = luminance(one.data, i);
      const lb = luminance(two.data, i);
      if ((Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05) < CONTRAST) continue;
      count += 1;
      bounds.x0 = Math.min(bounds.x0, x);
      bounds.y0 = Math.min(bounds.y0, y);
      bounds.x1 = Math.max(bounds.x1, x);
      bounds.y1 = Math.max(bounds.y1, y);
    }
  }
  return { count, bounds };
}

/** The focused element, marked for the steps that follow, as a user would name it; null on the page's body. */
const focusedNow = (page, seen) =>
  page.evaluate((seen) => {
    const el = document.activeElement;
    if (!el || el === document.body || el === document.documentElement) return null;
    const again = el.hasAttribute('data-tab-seen');
    el.setAttribute('data-tab-seen', String(seen));
    const r = el.getBoundingClientRect();
    const x0 = Math.max(0, r.left);
    const y0 = Math.max(0, r.top);
    const x1 = Math.min(innerWidth, r.right);
    const y1 = Math.min(innerHeight, r.bottom);
    const label = el.getAttribute('aria-label') || el.textContent.trim().replace(/\s+/g, ' ').slice(0, 40) || el.id;
    return { again, what: `${el.tagName.toLowerCase()} "${label}"`, box: { x0, y0, x1, y1 } };
  }, seen);

/**
 * Goes round the Tab stops from where focus is (or from the top), up to `max` of them, and says which look the same
 * focused and unfocused: a screenshot with the control focused against one with it blurred.
 */
export async function unseenFocus(page, { max = 90, from = null } = {}) {
  await page.mouse.move(0, 0);
  // From the top of the page: a stand-in first stop, gone once Tab has left it.
  await page.evaluate((from) => {
    document.querySelectorAll('[data-tab-seen]').forEach((e) => e.removeAttribute('data-tab-seen'));
    if (from) return document.querySelector(from)?.focus();
    const top = Object.assign(document.createElement('span'), { tabIndex: 0, id: 'tab-top' });
    document.body.prepend(top);
    top.focus();
    top.addEventListener('blur', () => top.remove());
  }, from);
  const faults = [];
  const stops = [];
  for (let i = 0; i < max; i += 1) {
    await page.keyboard.press('Tab');
    const at = await focusedNow(page, i);
    if (!at || at.again) break;
    stops.push(at.what);
    const shot = () => page.screenshot({ animations: 'disabled', caret: 'hide' });
    const focused = await shot();
    await page.evaluate(() => document.activeElement.blur());
    const unfocused = await shot();
    await page.evaluate((i) => document.querySelector(`[data-tab-seen="${i}"]`)?.focus({ preventScroll: true }), i);
    const { box } = at;
    const w = Math.max(0, box.x1 - box.x0);
    const h = Math.max(0, box.y1 - box.y0);
    const need = Math.round(RING_SHARE * 4 * (w + h));
    const { count, bounds } = changedPixels(focused, unfocused);
    const near =
      bounds.x1 >= box.x0 - NEAR_PX && bounds.x0 <= box.x1 + NEAR_PX && bounds.y1 >= box.y0 - NEAR_PX && bounds.y0 <= box.y1 + NEAR_PX;
    if (count < need || !near) faults.push(`${at.what}: ${count} px show the focus${near ? '' : ' (away from it)'}, ${need} needed`);
  }
  return { faults, stops };
}

/** The focused element: where it is and what a reader hears of it. */
const whereFocus = (page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    if (!el || el === document.body) return { on: 'body' };
    const name = (el.getAttribute('aria-label') || el.textContent || '').trim().replace(/\s+/g, ' ');
    const place = ['.sheet', '.ask', '.timeline', '.day', '.shade', '.sidebar'].find((s) => el.closest(s)) ?? 'elsewhere';
    return { on: el.tagName.toLowerCase(), id: el.id || null, name, place, shade: el.classList.contains('shade') };
  });

/**
 * The controls Chromium's accessibility tree still offers outside the open dialog: with a modal editor or question
 * open there must be none.
 */
async function reachableBehind(page) {
  const { nodes, parent } = await axTree(page);
  const inDialog = (n) => {
    for (let p = n; p; p = parent(p)) if (roleOf(p) === 'dialog' && !p.ignored) return true;
    return false;
  };
  return nodes
    .filter((n) => !n.ignored && ['button', 'textbox', 'combobox', 'link', 'radio', 'checkbox'].includes(roleOf(n)) && !inDialog(n))
    .map(said);
}

/** Whether the elements matching `selector` are inert (the attribute on them or an ancestor). */
const inertBehind = (page, selector) =>
  page.locator(selector).evaluateAll((els) => els.map((e) => Boolean(e.closest('[inert]'))));

export default async function focusChecks({ check, openWindow, assert, assertEqual, win, shot, defaults }) {
  const app = mondayApp;
  const day = [
    planBlock({ id: 'gym', name: 'Gym', kind: 'offline', start: '08:00', minutes: 45 }),
    planBlock({ id: 'thesis', name: 'Thesis', kind: 'studying', start: '10:00', minutes: 60 }),
    planBlock({ id: 'docs', name: 'Docs', kind: 'building', start: '14:00', minutes: 30 }),
    planBlock({ id: 'plan', name: 'Week plan', kind: 'planning', start: '16:30', minutes: 30, days: [], date: '2026-12-14' }),
  ];
  const running = mondayRunning;
  const state = (over = {}) => ({
    config: mondayConfig(defaults, day),
    account: signedInAccount({ partner: mondayPartner }),
    watchUnsorted: [['odd.example.com', 12]],
    apps: [app('Spotify'), app('Calculator')],
    ...over,
  });
  const sidebar = (page, label) =>
    label === 'Partner' ? page.locator('.sidebar .pcard') : page.locator('.sidebar button').filter({ hasText: label }).first();
  const blockName = (page, name) => page.locator('.timeline .block', { hasText: name }).locator('.title');

  // The main window at its opening size with `over` in the mock's state, handed to `use`, closed after.
  const inMain = async (over, use) => {
    const { page, errors } = await openWindow({ ...win('main'), viewport: MAIN }, state(over), { clock: NOW });
    try {
      await page.locator('.timeline .block').first().waitFor({ timeout: 5000 });
      await use(page);
      assertEqual(errors, [], 'page errors');
    } finally {
      await page.close();
    }
  };

  for (const [when, over, views] of [
    ['before a session', {}, [
      ['Today', '.timeline .block'], ['Studying', '.blk'], ['Building', '.blk'], ['Planning', '.blk'],
      ['History', '.day'], ['Partner', '.week'], ['Settings', '.site'],
    ]],
    ['during a session', { status: running }, [['Today', '.timeline .block'], ['Studying', '.live']]],
    ['with two requests waiting', { account: signedInAccount({ requests: [{ id: 'r1', name: 'Kim Park', username: 'kim' }] }) }, [
      ['Partner', '.person'],
    ]],
  ]) {
    await check(`every Tab stop of the main window's views shows the focus, ${when}`, () =>
      inMain(over, async (page) => {
        const faults = {};
        for (const [label, ready] of views) {
          await sidebar(page, label).click();
          await page.locator(ready).first().waitFor({ timeout: 5000 });
          const found = await unseenFocus(page);
          if (found.faults.length) faults[label] = found.faults;
          assert(found.stops.length > 3, `${label}: only ${found.stops.length} Tab stops`);
        }
        assertEqual(faults, {}, 'Tab stops without a visible focus');
      }),
    );
  }

  await check('every Tab stop of the block editor and its delete question shows the focus', () =>
    inMain({}, async (page) => {
      const faults = {};
      await page.getByRole('button', { name: '+ Block' }).click();
      await page.getByRole('button', { name: 'Building' }).last().click();
      await page.getByText('+ Link a project folder').click();
      await page.locator('#block-name').fill('Site');
      let found = await unseenFocus(page, { from: '#block-name' });
      if (found.faults.length) faults['a new block'] = found.faults;
      await page.getByRole('button', { name: 'Monday' }).focus();
      await shot(page, 'focus-editor-weekday');
      await page.keyboard.press('Escape');
      await blockName(page, 'Thesis').click();
      await page.getByRole('button', { name: 'Delete', exact: true }).click();
      await page.getByRole('button', { name: 'Just this day' }).waitFor({ timeout: 5000 });
      found = await unseenFocus(page, { from: '#block-name' });
      if (found.faults.length) faults['the delete question'] = found.faults;
      await page.getByRole('button', { name: 'Just this day' }).focus();
      await shot(page, 'focus-editor-question');
      assertEqual(faults, {}, 'Tab stops without a visible focus');
    }),
  );

  await check('every Tab stop of each kind of card shows the focus', async () => {
    const faults = {};
    for (const card of mondayCards) {
      const { page } = await openWindow(win('card'), { card });
      try {
        await page.locator('.card button').first().waitFor({ timeout: 5000 });
        const found = await unseenFocus(page, { max: 12 });
        if (found.faults.length) faults[card.kind] = found.faults;
      } finally {
        await page.close();
      }
    }
    assertEqual(faults, {}, 'Tab stops without a visible focus');
  });

  await check('each kind of card opens with focus on its field, else its first button, and Enter answers it', async () => {
    const wrong = {};
    for (const card of mondayCards) {
      const { page } = await openWindow(win('card'));
      try {
        // As the core sends it: by event, to a card window already open.
        await page.waitForFunction(() => globalThis.__quellmarkMock.current.listenerCount('card') > 0);
        await page.evaluate((c) => globalThis.__quellmarkMock.current.emit('card', c), card);
        await page.locator('.card button').first().waitFor({ timeout: 5000 });
        const at = await page.evaluate(() => {
          const first = document.querySelector('.card textarea, .card input, .card button:not(:disabled)');
          const el = document.activeElement;
          return { first: el === first, field: el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement };
        });
        if (!at.first) wrong[card.kind] = 'not on its first control';
        else {
          if (at.field) await page.keyboard.type('a reason');
          // A question that a press brings (the end's) answers once a double click's time is over.
          await page.waitForTimeout(500);
          await page.keyboard.press('Enter');
          const sent = () => globalThis.__quellmarkMock.current.calls.some((c) => c.command !== 'card_current');
          await page.waitForFunction(sent, null, { timeout: 2000 }).catch(() => (wrong[card.kind] = 'Enter sent nothing'));
        }
      } finally {
        await page.close();
      }
    }
    assertEqual(wrong, {}, 'cards');
  });

  await check("Settings' add tiles show the focus on the tile, not on an unseen drop-down", () =>
    inMain({}, async (page) => {
      await sidebar(page, 'Settings').click();
      await page.getByLabel('Add an app to Editor').waitFor({ timeout: 5000 });
      // From the editor's tile, Tab goes to the add tile's drop-down.
      const found = await unseenFocus(page, { from: '[aria-label="Code in Editor"]', max: 1 });
      assertEqual(found.stops, ['select "Add an app to Editor"'], 'the Tab stop after the tile');
      await shot(page, 'focus-settings-add-tile');
      await page.getByRole('button', { name: 'Timer', exact: true }).focus();
      await shot(page, 'focus-settings-timer');
      assertEqual(found.faults, [], 'the add tile');
    }),
  );

  // Item by item: where focus is after each action a keyboard user takes on Today and in the editor.
  await check('an existing block opens with focus on its first field, and Save gives focus back to its name', () =>
    inMain({}, async (page) => {
      await blockName(page, 'Docs').focus();
      await page.keyboard.press('Enter');
      await page.getByText('Edit block').waitFor({ timeout: 5000 });
      let at = await whereFocus(page);
      assertEqual([at.on, at.id, at.place], ['input', 'block-name', '.sheet'], 'focus after opening a block');
      await page.keyboard.type(' site');
      await page.getByRole('button', { name: 'Save', exact: true }).focus();
      await page.keyboard.press('Enter');
      await page.locator('.sheet').waitFor({ state: 'detached', timeout: 5000 });
      at = await whereFocus(page);
      assertEqual([at.on, at.place], ['button', '.timeline'], 'focus after Save');
      assert(at.name.startsWith('Docs site'), `focus after Save on "${at.name}"`);
      // Opened by a pointer, the editor still starts at its first field.
      await blockName(page, 'Gym').click();
      await page.getByText('Edit block').waitFor({ timeout: 5000 });
      at = await whereFocus(page);
      assertEqual([at.on, at.id, at.shade], ['input', 'block-name', false], 'focus after a click on a block');
    }),
  );

  await check('Delete puts focus on the question, "Keep it" back on Delete, and an answer on the list', () =>
    inMain({}, async (page) => {
      for (const answer of ['Just this day', 'Every day']) {
        await blockName(page, 'Thesis').focus();
        await page.keyboard.press('Enter');
        await page.getByText('Edit block').waitFor({ timeout: 5000 });
        await page.getByRole('button', { name: 'Delete', exact: true }).focus();
        await page.keyboard.press('Enter');
        let at = await whereFocus(page);
        assertEqual([at.name, at.place], ['Just this day', '.sheet'], 'focus on the question');
        // The question and Delete take each other's place: each answers a press a double click's time after it came.
        const later = () => page.waitForTimeout(500);
        await later();
        await page.getByRole('button', { name: 'Keep it' }).focus();
        await page.keyboard.press('Enter');
        at = await whereFocus(page);
        assertEqual([at.name, at.place], ['Delete', '.sheet'], 'focus after "Keep it"');
        await later();
        await page.keyboard.press('Enter');
        await later();
        await page.getByRole('button', { name: answer }).focus();
        await page.keyboard.press('Enter');
        await page.locator('.sheet').waitFor({ state: 'detached', timeout: 5000 });
        at = await whereFocus(page);
        // The block after the deleted one.
        assertEqual([at.on, at.place, at.name.split(' ')[0]], ['button', '.timeline', 'Docs'], `focus after "${answer}"`);
        // The day without Thesis; the next round deletes it from the day after.
        if (answer === 'Just this day') {
          await page.getByRole('button', { name: 'Day after' }).click();
          await blockName(page, 'Thesis').waitFor({ timeout: 5000 });
        }
      }
    }),
  );

  await check("a kind's ▶ Start and a block card's ▶ hand focus on to the live session's End", () =>
    inMain({}, async (page) => {
      await page.evaluate((s) => {
        const mock = globalThis.__quellmarkMock.current;
        const begin = (c) => {
          c.state.status = s;
          setTimeout(() => c.emit('session', s), 300);
          return null;
        };
        mock.answer('kind_start', (_, c) => begin(c));
        mock.answer('block_start', (_, c) => begin(c));
      }, running);
      for (const name of ['▶ Start studying', 'Start Thesis']) {
        await page.evaluate(() => {
          const mock = globalThis.__quellmarkMock.current;
          mock.state.status = null;
          mock.emit('session', null);
        });
        await sidebar(page, 'Studying').click();
        const start = page.getByRole('button', { name, exact: true });
        await start.focus();
        await page.keyboard.press('Enter');
        await page.locator('.card.live').waitFor({ timeout: 5000 });
        const at = await page.evaluate(() => ({ name: document.activeElement?.textContent.trim(), live: Boolean(document.activeElement?.closest('.card.live')) }));
        assertEqual(at, { name: 'End', live: true }, `focus after "${name}"`);
      }
    }),
  );

  // Each action as a keyboard user takes it, and the name focus must have after it: on the thing the action was about
  // where that remains (a pattern), else on any named control still on the page (null).
  const press = async (page, name) => {
    await page.getByRole('button', { name, exact: true }).focus();
    await page.keyboard.press('Enter');
  };
  const sessionEnds = (page) =>
    page.evaluate(() => {
      const mock = globalThis.__quellmarkMock.current;
      mock.state.status = null;
      mock.emit('session', null);
    });
  const kindDay = [
    planBlock({ id: 'alpha', name: 'Alpha', start: '08:00', minutes: 30 }),
    planBlock({ id: 'beta', name: 'Beta', start: '12:00', minutes: 30 }),
  ];
  const afterActions = [
    ['the end card answered, from Today', { status: running }, async (page) => {
      await press(page, 'End Thesis');
      await sessionEnds(page);
    }, /Thesis/],
    ["the end card answered, from a kind view's End", { status: running }, async (page) => {
      await sidebar(page, 'Studying').click();
      await page.locator('.card.live button', { hasText: 'End' }).focus();
      await page.keyboard.press('Enter');
      await sessionEnds(page);
    }, null],
    ['an app tile in Settings', {}, async (page) => {
      await sidebar(page, 'Settings').click();
      await press(page, 'Code in Editor');
    }, null],
    // Spotify's row is the list's only one: its Remove goes with it and, having no key, hands focus to the control
    // that came after it (the one before it is a notes choice, further from where the user was).
    ['"Remove Spotify" in Settings', {}, async (page) => {
      await sidebar(page, 'Settings').click();
      await press(page, 'Remove Spotify');
    }, /^Add an app to Always allowed$/],
    ['"Tick done" on an offline block', {}, (page) => press(page, 'Tick done: Gym'), /Gym/],
    ['"✓ done" on an offline block', {}, async (page) => {
      await page.getByRole('button', { name: 'Tick done: Gym' }).click();
      await press(page, '✓ done: Gym');
    }, /Gym/],
    ['"tap to change" on a kind view', {}, async (page) => {
      await sidebar(page, 'Studying').click();
      await press(page, 'tap to change');
    }, null],
    ...['Just today', 'Every day'].map((answer) => [`"${answer}" after a repeating block was dragged`, {}, async (page) => {
      await dragToRepeatQuestion(page, page.locator('.timeline .block', { hasText: 'Docs' }));
      await press(page, answer);
    }, /^Docs/]),
    ["a kind view's Save that moves its block below another", { config: mondayConfig(defaults, kindDay) }, async (page) => {
      await sidebar(page, 'Studying').click();
      await press(page, 'Alpha');
      await page.locator('#block-start').fill('13:00');
      await press(page, 'Save');
    }, /^Alpha/],
  ];
  for (const [action, over, act, about] of afterActions) {
    await check(`after ${action}, focus is on a named control${about ? ' of what it was about' : ''}`, () =>
      inMain(over, async (page) => {
        await act(page);
        await page.waitForTimeout(300);
        const at = await whereFocus(page);
        assert(at.on !== 'body' && at.name !== '' && !at.shade, `focus on ${JSON.stringify(at)}`);
        if (about) assert(about.test(at.name), `focus on "${at.name}"`);
      }),
    );
  }

  // Presses Today's ▶ Start of Thesis (the block that runs now) twice, `gap` ms apart: by the pointer at one spot, or
  // by Enter from the focus. The session starts at once, so End is in Start's place for the second press. Answers how
  // far apart the page saw the two presses.
  const pressStartTwice = async (page, how, gap) => {
    await page.evaluate((s) => {
      globalThis.__presses = [];
      addEventListener('click', (e) => globalThis.__presses.push(e.timeStamp), true);
      globalThis.__quellmarkMock.current.answer('block_start', (_, c) => {
        c.state.status = s;
        setTimeout(() => c.emit('session', s));
        return null;
      });
    }, running);
    const start = page.getByRole('button', { name: 'Start Thesis', exact: true });
    const end = page.getByRole('button', { name: 'End Thesis', exact: true });
    const box = await start.boundingBox();
    const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
    if (how === 'Enter') await start.focus();
    const first = Date.now();
    if (how === 'click') await page.mouse.click(x, y);
    else await page.keyboard.press('Enter');
    await end.waitFor({ timeout: 5000 });
    if (how === 'click') {
      const under = await page.evaluate(([x, y]) => document.elementFromPoint(x, y)?.closest('button')?.getAttribute('aria-label'), [x, y]);
      assertEqual(under, 'End Thesis', 'the control under the pointer once the session runs');
    } else await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'End Thesis', null, { timeout: 5000 });
    await page.waitForTimeout(Math.max(0, gap - (Date.now() - first)));
    if (how === 'click') {
      await page.mouse.down({ clickCount: 2 });
      await page.mouse.up({ clickCount: 2 });
    } else await page.keyboard.press('Enter');
    const presses = await page.evaluate(() => globalThis.__presses);
    assertEqual(presses.length, 2, 'presses the page saw');
    return presses[1] - presses[0];
  };

  // A button whose call takes a while, pressed from the keyboard: while the call waits, focus stays on it and a second
  // press sends nothing; once the call fails ("Can't reach …") focus is still on it, and once it succeeds focus is on
  // it where it remains, else on what took its place (a pattern), else on any named control still on the page (null).
  const offline = "Can't reach Quellmark right now. Check your connection.";
  // Holds `command` (`__held` settles it), presses the button `name` from the keyboard and, while the call waits, finds
  // focus still on the button and a second press sending nothing.
  const pressWhileHeld = async (page, name, command) => {
    await page.evaluate((c) => (globalThis.__held = globalThis.__quellmarkMock.current.hold(c)), command);
    await press(page, name);
    await page.waitForFunction((c) => globalThis.__quellmarkMock.current.callsOf(c).length > 0, command, { timeout: 5000 });
    const at = await whereFocus(page);
    assertEqual([at.on, at.name], ['button', name], `focus while "${name}" waits`);
    await page.keyboard.press('Enter');
    // Nothing to wait for where nothing may happen: a moment for a wrong second call to arrive.
    await page.waitForTimeout(100);
    const sent = await page.evaluate((c) => globalThis.__quellmarkMock.current.callsOf(c).length, command);
    assertEqual(sent, 1, `calls after a second "${name}" while the first waits`);
  };
  const find = { requests: [{ id: 'r1', name: 'Kim Park', username: 'kim' }] };
  const toPartner = (page) => sidebar(page, 'Partner').click();
  const waitingCalls = [
    ['"Send code"', { signed_in: false, username: null }, async (page) => {
      await toPartner(page);
      await page.getByLabel('Your email').fill('me@example.org');
    }, 'Send code', 'account_send_code', { pending_email: 'me@example.org' }, /^The code or link$/],
    ['"Sign in"', { signed_in: false, username: null, pending_email: 'me@example.org' }, async (page) => {
      await toPartner(page);
      await page.getByLabel('The code or link').fill('123456');
    }, 'Sign in', 'account_verify', { signed_in: true, username: null }, /^Your name$/],
    ['"Save" of the username', { username: null }, async (page) => {
      await toPartner(page);
      await page.getByLabel('Username').fill('kimmy');
    }, 'Save', 'account_set_profile', { username: 'kimmy' }, /^Their username$/],
    ['"Add" of a found user', {}, async (page) => {
      await page.evaluate(() => globalThis.__quellmarkMock.current.answer('partner_find', { name: 'Alice', username: 'alice' }));
      await toPartner(page);
      await page.getByLabel('Their username').fill('alice');
      await page.getByRole('button', { name: 'Add', exact: true }).waitFor({ timeout: 5000 });
    }, 'Add', 'partner_request', { asked: 'alice' }, /^Take back$/],
    ['"Accept" of a request', find, toPartner, 'Accept @kim', 'partner_respond', { requests: [], partner: mondayPartner }, null],
    ['"Decline" of a request', find, toPartner, 'Decline @kim', 'partner_respond', { requests: [] }, null],
    ['"Take back" of the own request', { asked: 'zoe' }, toPartner, 'Take back', 'partner_cancel', { asked: null }, null],
    ['"Nudge"', { partner: mondayPartner }, toPartner, 'Nudge', 'partner_nudge', {}, /^Nudge$/],
    ['a share option', { partner: mondayPartner }, toPartner, 'With names', 'partner_set_share', { share: 'projects' }, /^With names$/],
  ];
  for (const [action, account, open, name, command, after, about] of waitingCalls) {
    for (const outcome of ['fails', 'succeeds']) {
      await check(`while ${action} waits and after it ${outcome}, focus stays on a named control and a second press sends nothing`, () =>
        inMain({ account: signedInAccount(account) }, async (page) => {
          await open(page);
          await pressWhileHeld(page, name, command);
          await page.evaluate(
            ([outcome, after, offline]) => {
              const mock = globalThis.__quellmarkMock.current;
              if (outcome === 'fails') return globalThis.__held.reject(offline);
              Object.assign(mock.state.account, after);
              globalThis.__held.resolve(null);
            },
            [outcome, after, offline],
          );
          if (outcome === 'fails') await page.getByRole('alert').filter({ hasText: offline }).waitFor({ timeout: 5000 });
          await page.waitForTimeout(300);
          const at = await whereFocus(page);
          assert(at.on !== 'body' && at.name !== '', `focus on ${JSON.stringify(at)}`);
          const expected = outcome === 'fails' ? new RegExp(`^${name}$`) : about;
          if (expected) assert(expected.test(at.name), `focus on "${at.name}"`);
        }),
      );
    }
  }

  // Signing in by Enter in each field, as a keyboard user does: after each step the focus is where the next step is,
  // its first field, never on the sidebar.
  await check('signing in by Enter: focus on the code field, then on the username step, then on the search', () =>
    inMain({ account: signedInAccount({ signed_in: false, username: null }) }, async (page) => {
      await page.evaluate(() => {
        const mock = globalThis.__quellmarkMock.current;
        const account = (over) => (_, c) => (Object.assign(c.state.account, over), null);
        mock.answer('account_send_code', ({ email }, c) => account({ pending_email: email })(null, c));
        mock.answer('account_verify', account({ signed_in: true, pending_email: null }));
        mock.answer('account_set_profile', ({ username }, c) => account({ username })(null, c));
      });
      await toPartner(page);
      const steps = [
        ['Your email', 'me@example.org', 'The code or link'],
        ['The code or link', '123456', 'Your name'],
        ['Username', 'kimmy', 'Their username'],
      ];
      for (const [field, text, next] of steps) {
        await page.getByLabel(field, { exact: true }).fill(text);
        await page.keyboard.press('Enter');
        await page.getByLabel(next, { exact: true }).waitFor({ timeout: 5000 });
        await page.waitForTimeout(300);
        const at = await whereFocus(page);
        assertEqual([at.on, at.name, at.place], ['input', next, 'elsewhere'], `focus after Enter in "${field}"`);
      }
    }),
  );

  // A double Enter on Today's ▶ Start (a common double press): the second Enter reaches the button while its start is
  // on its way and does nothing, neither a second start nor the block's editor over the session just started.
  for (const outcome of ['fails', 'succeeds']) {
    const after = outcome === 'fails' ? 'Start Thesis' : 'End Thesis';
    await check(`a double Enter on Today's ▶ Start starts once and opens no editor; after the start ${outcome}, focus is on ${after}`, () =>
      inMain({}, async (page) => {
        await pressWhileHeld(page, 'Start Thesis', 'block_start');
        await page.evaluate(
          ([outcome, status, offline]) => {
            const mock = globalThis.__quellmarkMock.current;
            if (outcome === 'fails') return globalThis.__held.reject(offline);
            mock.state.status = status;
            globalThis.__held.resolve(null);
            mock.emit('session', status);
          },
          [outcome, running, offline],
        );
        await page.getByRole('button', { name: after, exact: true }).waitFor({ timeout: 5000 });
        // Start goes with the session's arrival and End comes; the focus follows a moment later.
        await page.waitForFunction(() => document.activeElement !== document.body, null, { timeout: 5000 }).catch(() => {});
        const at = await whereFocus(page);
        assertEqual([at.on, at.place, at.name], ['button', '.timeline', after], `focus after the start ${outcome}`);
        assertEqual(await page.getByText('Edit block').count(), 0, 'editors open');
        const sent = await page.evaluate(() => ['block_start', 'session_request_end'].map((c) => globalThis.__quellmarkMock.current.callsOf(c).length));
        assertEqual(sent, [1, 0], 'block_start and session_request_end calls');
      }),
    );
  }

  // A double click (80 to 350 ms apart) or a double Enter (50 to 350 ms apart) on Today's ▶ Start, the session coming
  // between the two presses: End stands where ▶ Start stood, under the pointer and the focus, and takes the second
  // press. It starts nothing and asks nothing; End answers a press a second and a half later, well after a double
  // click's time. Each press's time is the page's own: a trial whose presses the page saw 450 ms apart or more (a
  // busy machine) is no double press, and goes again.
  for (const [how, gaps] of [['click', [80, 200, 350]], ['Enter', [50, 200, 350]]]) {
    for (const gap of gaps) {
      await check(`a double ${how} ${gap} ms apart on Today's ▶ Start starts once and asks nothing; End answers after`, async () => {
        let seen = Infinity;
        for (let trial = 0; trial < 5 && seen >= 450; trial += 1) {
          await inMain({}, async (page) => {
            seen = await pressStartTwice(page, how, gap);
            if (seen >= 450) return;
            const sent = () => page.evaluate(() => ['block_start', 'session_request_end'].map((c) => globalThis.__quellmarkMock.current.callsOf(c).length));
            await page.waitForTimeout(200);
            assertEqual(await sent(), [1, 0], `block_start and session_request_end calls, presses ${Math.round(seen)} ms apart`);
            const at = await whereFocus(page);
            assertEqual([at.on, at.name], ['button', 'End Thesis'], 'focus');
            await page.waitForTimeout(1500);
            if (how === 'click') await page.getByRole('button', { name: 'End Thesis', exact: true }).click();
            else await page.keyboard.press('Enter');
            await page.waitForFunction(() => globalThis.__quellmarkMock.current.callsOf('session_request_end').length === 1, null, { timeout: 5000 });
          });
        }
        assert(seen < 450, `no trial of five pressed twice within 450 ms (last: ${seen} ms)`);
      });
    }
  }

  await check("a kind view's ▶ Start and a block's ▶ that fail leave focus on the button, which takes one press at a time", () =>
    inMain({}, async (page) => {
      await sidebar(page, 'Studying').click();
      for (const [name, command] of [['▶ Start studying', 'kind_start'], ['Start Thesis', 'block_start']]) {
        await pressWhileHeld(page, name, command);
        await page.evaluate((offline) => globalThis.__held.reject(offline), offline);
        await page.waitForTimeout(300);
        const at = await whereFocus(page);
        assertEqual([at.on, at.name], ['button', name], `focus after "${name}" failed`);
      }
    }),
  );

  await check("the first run's ×, Back, every Continue and Open Today leave focus on a named control", async () => {
    const { page } = await openWindow({ ...win('main'), viewport: MAIN }, { config: { ...defaults, onboarded: false, blocks: [] }, apps: [app('Code')] }, { clock: NOW });
    try {
      const lost = [];
      const after = async (what) => {
        await page.waitForTimeout(200);
        const at = await whereFocus(page);
        if (at.on === 'body' || at.name === '') lost.push(`${what}: ${JSON.stringify(at)}`);
      };
      for (const aim of ['Studying', 'Building']) await page.getByText(aim, { exact: true }).click();
      await press(page, 'Continue');
      await after('Continue to the day step');
      await page.getByRole('button', { name: '+ Offline' }).click();
      await press(page, (await page.getByRole('button', { name: /^Remove / }).first().getAttribute('aria-label')) ?? '');
      await after("a row's ×");
      await press(page, 'Back');
      await after('Back from the day step');
      while (!(await page.getByRole('button', { name: 'Open Today' }).count())) {
        await press(page, 'Continue');
        await after(`Continue at step ${await page.locator('h1').textContent()}`);
      }
      // Open Today takes the place of the Continue just pressed: a double click's time later.
      await page.waitForTimeout(500);
      await press(page, 'Open Today');
      await page.locator('.timeline, .sidebar').first().waitFor({ timeout: 5000 });
      await after('Open Today');
      assertEqual(lost, [], 'focus lost');
    } finally {
      await page.close();
    }
  });

  await check('what lies behind an open editor or question is inert and out of the accessibility tree', () =>
    inMain({}, async (page) => {
      await page.getByRole('button', { name: '+ Block' }).click();
      await page.getByText('Add a block').waitFor({ timeout: 5000 });
      assertEqual(await reachableBehind(page), [], 'controls reachable behind the new block editor');
      assert((await inertBehind(page, '.sidebar, .area')).every(Boolean), 'the view behind the editor is inert');
      await page.keyboard.press('Escape');
      assertEqual(await inertBehind(page, '.sidebar, .area'), [false, false], 'the view after the editor closed');
      await blockName(page, 'Thesis').click();
      await page.getByRole('button', { name: 'Delete', exact: true }).click();
      assertEqual(await reachableBehind(page), [], 'controls reachable behind the delete question');
      await page.keyboard.press('Escape');
      await dragToRepeatQuestion(page, page.locator('.timeline .block', { hasText: 'Docs' }));
      assertEqual(await reachableBehind(page), [], 'controls reachable behind the repeat question');
      const at = await whereFocus(page);
      assertEqual([at.on, at.place, at.name], ['button', '.ask', 'Cancel'], 'focus on the question');
      await shot(page, 'focus-repeat-question');
      await page.keyboard.press('Enter');
      await page.getByText('It repeats.', { exact: false }).waitFor({ state: 'detached', timeout: 5000 });
      assertEqual(await inertBehind(page, '.sidebar, .area'), [false, false], 'the view after the question closed');
    }),
  );
}
