// The page for a reader who does not use a mouse or reads it another way: what Chromium's accessibility tree tells a
// screen reader of every control (a name of its own, a field's from a label and not its example; no control inside
// another), a refusal announced and tied to its field, where the keyboard goes while an editor is open, the one
// 24-hour clock of the page, and a new user's empty day in sight without scrolling.
import { planBlock, signedInAccount } from '../fixtures.js';
import { assertInView } from './layout.js';
import { axField } from './times.js';
import { MONDAY as NOW, mondayApp, mondayCards, mondayConfig, mondayPartner, mondayRunning } from './page-fixtures.js';
const SIZES = [
  { width: 880, height: 620 },
  { width: 640, height: 480 },
];

// The roles a user operates; Chromium names the browser's own time field "InputTime".
const CONTROLS = new Set([
  'button', 'checkbox', 'combobox', 'link', 'listbox', 'menuitem', 'menuitemcheckbox', 'menuitemradio', 'radio',
  'searchbox', 'slider', 'spinbutton', 'switch', 'tab', 'textbox', 'InputTime', 'DateTime', 'PopUpButton', 'ToggleButton',
]);

/** Chromium's accessibility tree of the page: its nodes and a way to find one's parent. */
export async function axTree(page) {
  const cdp = await page.context().newCDPSession(page);
  try {
    const { nodes } = await cdp.send('Accessibility.getFullAXTree');
    const byId = new Map(nodes.map((n) => [n.nodeId, n]));
    return { nodes, parent: (n) => byId.get(n.parentId), child: (id) => byId.get(id) };
  } finally {
    await cdp.detach();
  }
}

/** Drags the repeating `block` down a few quarter hours, until the timeline asks whether for this day only. */
export async function dragToRepeatQuestion(page, block) {
  const box = await block.boundingBox();
  await page.mouse.move(box.x + 20, box.y + 8);
  await page.mouse.down();
  for (let i = 1; i <= 4; i += 1) await page.mouse.move(box.x + 20, box.y + 8 + 11 * i);
  await page.mouse.up();
  await page.getByText('It repeats.', { exact: false }).waitFor({ timeout: 5000 });
}

export const roleOf = (n) => n.role?.value ?? '';
const nameOf = (n) => String(n.name?.value ?? '').trim();
export const said = (n) => `${roleOf(n)} "${nameOf(n)}"`;
// A field whose name comes from its placeholder: an example read out as its name sounds like a field filled in.
const namedByPlaceholder = (n) => (n.name?.sources ?? []).some((s) => s.type === 'placeholder' && s.value && !s.superseded);

/** The texts of the page's alerts and live regions, as a screen reader is told of them when they change. */
export async function announced(page) {
  return page.evaluate(() =>
    [...document.querySelectorAll('[role="alert"], [role="status"], [aria-live]:not([aria-live="off"])')]
      .map((e) => e.textContent.trim())
      .filter(Boolean),
  );
}

/**
 * What a screen reader would stumble on among the controls it is told of: a control without a name, a field named
 * only by its placeholder, one control inside another (its name then holds the other's), and two controls anywhere
 * in the view with the same name ("Turn on" for every setting, "Start" for every block): a list of controls read out
 * of context must tell each apart.
 */
export async function controlFaults(page) {
  const { nodes, parent } = await axTree(page);
  const controls = nodes.filter((n) => !n.ignored && CONTROLS.has(roleOf(n)));
  const faults = [];
  const named = new Map();
  for (const n of controls) {
    if (!nameOf(n)) faults.push(`${said(n)} has no name`);
    else if (namedByPlaceholder(n)) faults.push(`${said(n)} is named only by its placeholder`);
    else named.set(nameOf(n), [...(named.get(nameOf(n)) ?? []), roleOf(n)]);
    for (let p = parent(n); p; p = parent(p)) {
      if (!p.ignored && CONTROLS.has(roleOf(p))) {
        faults.push(`${said(n)} sits inside ${said(p)}`);
        break;
      }
    }
  }
  for (const [name, roles] of named) if (roles.length > 1) faults.push(`${roles.length} controls are named "${name}": ${roles.join(', ')}`);
  return faults;
}

/** What the field matching `selector` shows, as the accessibility tree reads it out: its text, or else its value. */
async function fieldShows(page, selector) {
  const marked = await page.locator(selector).evaluateAll((els) => els.map((e, i) => e.setAttribute('data-probe', i)).length);
  const cdp = await page.context().newCDPSession(page);
  try {
    const out = [];
    for (let i = 0; i < marked; i += 1) {
      const { result } = await cdp.send('Runtime.evaluate', { expression: `document.querySelector('[data-probe="${i}"]')` });
      const { node } = await cdp.send('DOM.describeNode', { objectId: result.objectId });
      const { nodes } = await cdp.send('Accessibility.getFullAXTree');
      const byId = new Map(nodes.map((n) => [n.nodeId, n]));
      const field = nodes.find((n) => n.backendDOMNodeId === node.backendNodeId);
      const texts = [];
      const walk = (n) => {
        if (roleOf(n) === 'StaticText') texts.push(String(n.name?.value ?? ''));
        else for (const id of n.childIds ?? []) walk(byId.get(id));
      };
      walk(field);
      out.push(texts.length ? texts.join('').trim() : String(field.value?.value ?? ''));
    }
    return out;
  } finally {
    await page.locator('[data-probe]').evaluateAll((els) => els.forEach((e) => e.removeAttribute('data-probe')));
    await cdp.detach();
  }
}

export default async function readerChecks({ check, openWindow, assert, assertEqual, win, shot, defaults }) {
  const app = mondayApp;
  const config = (blocks) => mondayConfig(defaults, blocks, ['Spotify', '1Password']);
  const day = [
    planBlock({ id: 'gym', name: 'Gym', kind: 'offline', start: '08:00', minutes: 45 }),
    planBlock({ id: 'thesis', name: 'Thesis', kind: 'studying', start: '10:00', minutes: 60 }),
    planBlock({ id: 'site', name: 'Site', kind: 'building', start: '10:15', minutes: 45 }),
    planBlock({ id: 'docs', name: 'Docs', kind: 'building', start: '14:00', minutes: 30 }),
    planBlock({ id: 'review', name: 'Week review', kind: 'planning', start: '16:30', minutes: 30, days: [], date: '2026-12-14' }),
  ];
  const running = mondayRunning;
  const account = signedInAccount({ partner: mondayPartner });
  const assertNoFaults = async (page, what) => assertEqual(await controlFaults(page), [], `${what}: controls`);
  const sidebar = (page, label) => page.locator('.sidebar button').filter({ hasText: label }).first();
  const visitViews = async (page, views) => {
    const faults = {};
    for (const [label, ready] of views) {
      await (label === 'Partner' ? page.locator('.sidebar .pcard') : sidebar(page, label)).click();
      await page.locator(ready).first().waitFor({ timeout: 5000 });
      const found = await controlFaults(page);
      if (found.length) faults[label] = found;
    }
    return faults;
  };
  // The main window on Today with the day drawn, handed to `use`, closed after.
  const onToday = async (use) => {
    const { page } = await openWindow(win('main'), { config: config(day), account }, { clock: NOW });
    try {
      await page.locator('.timeline .block').first().waitFor({ timeout: 5000 });
      await use(page);
    } finally {
      await page.close();
    }
  };
  // A block's name on the timeline: the control that opens its editor.
  const blockName = (page, name) => page.locator('.block', { hasText: name }).locator('.title');
  // A new user's first run at its day step, with `aims` chosen, handed to `use`, closed after.
  const atDayStep = async (aims, state, use) => {
    const { page } = await openWindow(win('main'), { config: { ...defaults, onboarded: false, blocks: [] }, ...state }, { clock: NOW });
    try {
      for (const aim of aims) await page.getByText(aim, { exact: true }).click();
      await page.getByText('Continue').click();
      await page.getByText('Plan a normal day').waitFor({ timeout: 5000 });
      await use(page);
    } finally {
      await page.close();
    }
  };

  // Every view of the main window, before a session and during one, with a partner and with two requests waiting;
  // the editor, its delete question and the repeat question; a new user's day step and app step; the pill and every
  // kind of card.
  for (const [when, status, who] of [
    ['before a session', null, account],
    ['during a session', running, account],
    ['with two requests waiting', null, signedInAccount({ requests: [{ id: 'r1', name: 'Kim Park', username: 'kim' }, { id: 'r2', name: '', username: 'ali' }] })],
  ]) {
    await check(`every control of the main window's views has a name of its own and none sits inside another, ${when}`, async () => {
      const { page, errors } = await openWindow(
        win('main'),
        { config: config(day), status, account: who, watchUnsorted: [['odd.example.com', 12], ['more.example.org', 3]], apps: [app('Spotify'), app('Calculator')] },
        { clock: NOW },
      );
      try {
        const faults = await visitViews(page, [
          ['Today', '.timeline .block'],
          ['Building', '.blk'],
          ['Studying', '.blk'],
          ['History', '.day'],
          ['Partner', who.partner ? '.week' : '.person'],
          ['Settings', '.site'],
        ]);
        if (when === 'before a session') await shot(page, 'readers-settings', { fullPage: true });
        // Another day, with its way back to today.
        await sidebar(page, 'Today').click();
        await page.getByRole('button', { name: 'Day after' }).click();
        await page.locator('.timeline .block').first().waitFor({ timeout: 5000 });
        const tomorrow = await controlFaults(page);
        if (tomorrow.length) faults['Today, the day after'] = tomorrow;
        assertEqual(faults, {}, 'controls');
        assertEqual(errors, [], 'page errors');
      } finally {
        await page.close();
      }
    });
  }

  await check('every control of the block editor, its delete question and the repeat question has a name of its own', () =>
    onToday(async (page) => {
      await page.getByRole('button', { name: '+ Block' }).click();
      await page.getByRole('button', { name: 'Building' }).last().click();
      await page.getByText('+ Link a project folder').click();
      await assertNoFaults(page, 'a new block');
      await shot(page, 'readers-editor');
      await page.keyboard.press('Escape');
      await blockName(page, 'Thesis').click();
      await page.getByRole('button', { name: 'Delete', exact: true }).click();
      await assertNoFaults(page, 'the delete question');
      await page.keyboard.press('Escape');
      await dragToRepeatQuestion(page, page.locator('.block', { hasText: 'Site' }));
      await assertNoFaults(page, 'the repeat question');
    }),
  );

  await check("every control of the first run's day step and app step has a name of its own", () =>
    atDayStep(['Studying', 'Building'], { apps: [app('Code'), app('Spotify')] }, async (page) => {
      await page.getByRole('button', { name: '+ Offline' }).click();
      await page.getByRole('button', { name: '+ Offline' }).click();
      await assertNoFaults(page, 'the day step');
      await page.getByText('Continue').click();
      await page.getByText('The ones in colour').waitFor({ timeout: 5000 });
      await assertNoFaults(page, 'the app step');
    }),
  );

  await check('every control of the timer pill and of each kind of card has a name of its own', async () => {
    const { page } = await openWindow(win('timer'), { status: running });
    try {
      await page.locator('.pill').waitFor({ timeout: 5000 });
      await assertNoFaults(page, 'the pill');
    } finally {
      await page.close();
    }
    for (const card of mondayCards) {
      const { page: cardPage } = await openWindow(win('card'), { card });
      try {
        await cardPage.locator('.card').waitFor({ timeout: 5000 });
        await assertNoFaults(cardPage, `the ${card.kind} card`);
      } finally {
        await cardPage.close();
      }
    }
  });

  // The partner's sign-in, its code step and the username: every field named by a label; a refused "Send code" says
  // why in an alert tied to the field it is about, and a new try takes the reason back.
  await check("the partner's sign-in names its fields and ties a refusal to the field it is about", async () => {
    const signedOut = signedInAccount({ signed_in: false, email: null, name: null, username: null });
    const { page } = await openWindow(win('main'), { config: config(day), account: signedOut }, { clock: NOW });
    // The account as the native side tells it next, read again at once.
    const accountBecomes = (next) =>
      page.evaluate((a) => {
        const mock = globalThis.__quellmarkMock.current;
        mock.state.account = a;
        mock.emit('partner', null);
      }, next);
    try {
      await page.locator('.sidebar .pcard').click();
      const email = '.partner input[type="email"]';
      await page.locator(email).waitFor({ timeout: 5000 });
      await assertNoFaults(page, 'the e-mail step');
      const refused = "Can't reach Quellmark right now. Check your connection.";
      await page.evaluate((t) => globalThis.__quellmarkMock.current.fail('account_send_code', t, { once: true }), refused);
      await page.locator(email).fill('me@example.org');
      await page.getByRole('button', { name: 'Send code' }).click();
      await page.getByText(refused).waitFor({ timeout: 5000 });
      await shot(page, 'readers-partner-refused');
      assertEqual(await axField(page, email), { name: 'Your email', description: refused, invalid: 'true' }, 'the e-mail field');
      assertEqual(await announced(page), [refused], 'announced');
      await page.getByRole('button', { name: 'Send code' }).click();
      await page.getByText(refused).waitFor({ state: 'detached', timeout: 5000 });
      assertEqual(await axField(page, email), { name: 'Your email', description: '', invalid: 'false' }, 'the e-mail field, tried again');
      await accountBecomes({ ...signedOut, pending_email: 'me@example.org' });
      await page.getByText('Sent to').waitFor({ timeout: 5000 });
      await assertNoFaults(page, 'the code step');
      await accountBecomes({ ...signedOut, signed_in: true, email: 'me@example.org' });
      await page.getByText('Pick your username').waitFor({ timeout: 5000 });
      await assertNoFaults(page, 'the username step');
    } finally {
      await page.close();
    }
  });

  // A block without a name cannot be saved: asked to save, or left with its name empty, the editor says why, as it
  // does for a start that is no time, and the reason goes once there is a name.
  await check('an empty block name says why the block cannot be saved', () =>
    onToday(async (page) => {
      const why = 'Type a name for the block, such as German.';
      const name = page.locator('#block-name');
      const reads = async (what, shown) => {
        if (shown) await page.getByText(why).waitFor({ timeout: 2000 });
        const expected = { name: 'Name', description: shown ? why : '', invalid: String(shown) };
        assertEqual(await axField(page, '#block-name'), expected, what);
        assertEqual((await announced(page)).includes(why), shown, `${what}: announced`);
      };
      await page.getByRole('button', { name: '+ Block' }).click();
      await page.getByText('Add a block').waitFor({ timeout: 5000 });
      await reads('a new block', false);
      await page.keyboard.press('Enter');
      await reads('Enter on an empty name', true);
      await shot(page, 'readers-editor-no-name');
      await name.fill('German');
      await reads('a name typed', false);
      await name.fill('   ');
      await page.keyboard.press('Tab');
      await reads('blanks, then Tab', true);
    }),
  );

  // Tab and Shift+Tab go round the open editor's controls; Escape gives focus back to where it was.
  await check('an open block editor keeps the keyboard: Tab never reaches the view behind it', () =>
    onToday(async (page) => {
      const inSheet = () => page.evaluate(() => {
        const at = document.activeElement;
        return at?.closest('.sheet') ? true : `${at?.tagName.toLowerCase()}.${[...(at?.classList ?? [])].join('.')} "${at?.textContent.trim().slice(0, 20)}"`;
      });
      const add = page.getByRole('button', { name: '+ Block' });
      await add.focus();
      await page.keyboard.press('Enter');
      await page.getByText('Add a block').waitFor({ timeout: 5000 });
      for (const key of ['Tab', 'Shift+Tab']) {
        for (let i = 0; i < 30; i += 1) {
          await page.keyboard.press(key);
          assertEqual(await inSheet(), true, `focus after ${i + 1} × ${key}`);
        }
      }
      await page.keyboard.press('Escape');
      assert(await add.evaluate((e) => e === document.activeElement), 'focus back on "+ Block"');
      // A block opened from the keyboard: its name, then Enter.
      const name = blockName(page, 'Thesis');
      await name.focus();
      await page.keyboard.press('Enter');
      await page.getByText('Edit block').waitFor({ timeout: 5000 });
      for (let i = 0; i < 30; i += 1) {
        await page.keyboard.press('Tab');
        assertEqual(await inSheet(), true, `focus after ${i + 1} × Tab in "Edit block"`);
      }
      await page.keyboard.press('Escape');
      assert(await name.evaluate((e) => e === document.activeElement), "focus back on the block's name");
    }),
  );

  await check('the editor and the first run read times in the 24-hour form the timeline uses', async () => {
    await onToday(async (page) => {
      await page.getByRole('button', { name: '+ Block' }).click();
      assertEqual(await fieldShows(page, '.sheet #block-start'), ['10:30'], 'a new block at 10:20');
      await page.keyboard.press('Escape');
      await blockName(page, 'Week review').click();
      assertEqual(await fieldShows(page, '.sheet #block-start'), ['16:30'], 'a block at 16:30');
    });
    await atDayStep(['Studying', 'Building', 'Planning & writing'], {}, async (page) => {
      await page.getByRole('button', { name: '+ Offline' }).click();
      await shot(page, 'readers-day-step');
      assertEqual(await fieldShows(page, '.row input.time'), ['09:00', '10:15', '11:00', '07:00'], 'the day step');
    });
  });

  for (const size of SIZES) {
    const at = `${size.width}x${size.height}`;
    await check(`an empty day says what to do in sight, without scrolling, at ${at}`, async () => {
      const { page } = await openWindow({ ...win('main'), viewport: size }, { config: config([]) }, { clock: NOW });
      try {
        await page.locator('.timeline').waitFor({ timeout: 5000 });
        const line = page.getByText('Nothing planned today. Add a block, or double-click the timeline.');
        await line.waitFor({ timeout: 5000 });
        await shot(page, `readers-empty-day-${at}`);
        await assertInView(page, 'p.empty', assert);
      } finally {
        await page.close();
      }
    });
  }
}
