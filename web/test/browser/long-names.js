// The main window at its opening size and its smallest, with the long texts real users have: a long project name, a
// long e-mail address, a full resume note, a partner with a long double-barrelled name, a long host, an application
// with a long name. Before a session, during one and after it, every view must keep each word and each figure with its
// unit on one line, cut a name only with an ellipsis and the whole name on hover, scroll nothing sideways and leave
// History and Settings in reach in the sidebar. The same views with every name written right to left must read each
// from its first word.
import { planBlock, sessionStatus, signedInAccount } from '../fixtures.js';
import { assertInView, assertOneLine, assertUnbroken, assertWhole, misread, sideways, unnamedCuts } from './layout.js';

// Monday 14 December 2026, 10:20 in Europe/Berlin (the browser's zone).
const NOW = new Date('2026-12-14T10:20:00+01:00');
const NOW_SECS = Math.floor(NOW.getTime() / 1000);

const PROJECT = 'Monographs on Wuthering Heights, Middlemarch and Howards End';
const PARTNER = 'Maximilian Featherstonehaugh-Whitcombe';
const EMAIL = 'maximilian.featherstonehaugh-whitcombe@correspondence.department.university.org';
const HOST = 'correspondence.featherstonehaugh-archive.example.com';
// As long as a username may be.
const USERNAME = 'featherstonehaugh_wh';
const NOTE = 'the second example of chapter three needs a figure and a table, '.repeat(4).slice(0, 250);
// A long application name: the drop-down that offers it is as wide as its row, not as the name.
const APP = 'Internationalisation Workbench Professional Edition 2025';
// Answers about sites, one host to a line, each broken only after a dot: at the smallest size the long one's line
// would otherwise end at a hyphen.
const SITES = {
  'correspondence.featherstonehaugh-whitcombe-archive.example.com': 'fine',
  'example-domain.co.uk': 'streaming',
  'news.ycombinator.com': 'news',
};

// The same texts written right to left: a block and its project, a partner, a note and a host.
const RTL = {
  project: 'مراجعة الفصل الثالث من أطروحة الدكتوراه',
  partner: 'عبد الرحمن بن عبد العزيز الفيصل',
  note: 'الفقرة الثانية من الفصل الثالث تحتاج إلى جدول وشكل توضيحي قبل التسليم',
  host: 'الأخبار-اليومية.مثال.السعودية',
};

const SIZES = [
  { width: 880, height: 620 },
  { width: 640, height: 480 },
];
// The allowed window sizes at which the sidebar must show History and Settings: its two widths on either side of
// where it narrows, the tallest and shortest windows.
const SIDEBAR_SIZES = [640, 759, 760, 880].flatMap((width) => [480, 540, 620].map((height) => ({ width, height })));

const partner = (active, name = PARTNER, project = PROJECT) => ({
  id: 'u2',
  name,
  active: active ? { mode: 'building', project, started_at: new Date(NOW.getTime() - 25 * 60000).toISOString() } : null,
  today_min: 70,
  target_min: 120,
  together: 12,
  week: { me: [true, false, null, null, null, null, null], them: [true, true, null, null, null, null, null] },
});

const account = (over) => signedInAccount({ email: EMAIL, ...over });

const history = (notes, project = PROJECT) => ({
  days: ['Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun', 'Mon'].map((label) => ({
    label, focused: { [project]: 50, Site: 20 }, distracted: {}, by_kind: { building: 70 }, target: 60, target_met: true,
  })),
  streak: 12,
  notes,
});

// Before: signed out, a code on its way to the long address. During: the long-named block runs while the partner
// focuses on theirs. After: the note the session ended with. Then, without a partner, someone asks to be one.
const phases = ({ project, name, note }) => [
  ['before a session', { status: null, account: account({ signed_in: false, email: null, username: null, pending_email: EMAIL }) }, {}],
  [
    'during a session',
    {
      status: sessionStatus({
        project, mode: 'building', block: 'p', block_ends: NOW_SECS + 40 * 60, started: NOW_SECS - 1200,
        today_secs: 4200, session_secs: 1200, total_secs: 1200, target_minutes: 120,
      }),
      account: account({ partner: partner(true, name, project) }),
    },
    {},
  ],
  ['after a session', { status: null, account: account({ partner: partner(false, name, project) }) }, { [project]: note }],
  ['with a request waiting', { status: null, account: account({ requests: [{ id: 'r1', name, username: USERNAME }] }) }, {}],
];
const PHASES = phases({ project: PROJECT, name: PARTNER, note: NOTE });

export default async function longNameChecks({ check, openWindow, assert, assertEqual, win, shot, defaults }) {

  const config = (notes, { project = PROJECT, sites = SITES } = {}) => ({
    ...defaults,
    onboarded: true,
    desk: { ...defaults.desk, roles: { ...defaults.desk.roles, editor: [{ name: 'Code', key: 'Code', path: '' }] } },
    blocks: [
      planBlock({ id: 'p', name: project, kind: 'building', start: '10:00', minutes: 60 }),
      planBlock({ id: 's', name: 'Site', kind: 'building', start: '14:00', minutes: 45 }),
    ],
    projects: [{ name: project, mode: 'building', daily_minutes: 120, resume_note: notes[project] ?? '' }],
    watch: { ...defaults.watch, enabled: true, sites },
  });
  const apps = [{ name: APP, key: 'intl', path: '' }, { name: 'Spotify', key: 'Spotify', path: '' }];
  const summary = { focused_min: 50, target_min: 120, by_kind: { building: 50, planning: 0, studying: 0 }, by_name: { [PROJECT]: 50 } };

  // "Your answers": one host to a line, each broken only after one of its dots.
  async function answersOneToALine(page) {
    const rows = await page.locator('.answers li').evaluateAll((items) =>
      items.map((li) => [li.textContent, __layout.broken(li, /[^\s.]+\.?/gu)]),
    );
    assertEqual(rows.map(([text]) => text.split(':')[0]), Object.keys(SITES).sort(), 'hosts answered, one to a row');
    const tops = await page.locator('.answers li').evaluateAll((items) => items.map((li) => li.getBoundingClientRect().top));
    assert(new Set(tops).size === tops.length, `hosts share a line: ${tops}`);
    for (const [text, pieces] of rows) assert(pieces.length === 0, `"${text}" breaks inside ${pieces.join(', ')}`);
  }

  // What every view owes the long texts; History and Settings in the sidebar first, before anything scrolls it.
  async function everyView(page, label) {
    await assertInView(page, '.sidebar .row:has-text("History"), .sidebar .row:has-text("Settings")', assert);
    assertEqual(await page.locator('.frame > .area').evaluate((a) => a.scrollTop), 0, `${label}: scrolled`);
    assertEqual(await sideways(page), [], `${label}: sideways scrolling`);
    await assertUnbroken(page, '.frame', (ok, message) => assert(ok, `${label}: ${message}`));
    assertEqual(await unnamedCuts(page, '.frame'), [], `${label}: texts cut without their whole on hover`);
    // Nothing kept on its line spills out of its card.
    const spills = await page.locator('.frame .card').evaluateAll((cards) =>
      cards.filter((c) => c.scrollWidth > c.clientWidth + 0.5).map((c) => c.textContent.trim().slice(0, 40)),
    );
    assertEqual(spills, [], `${label}: cards spilling sideways`);
  }

  // Each view: its sidebar button and what shows once it is drawn.
  const views = (state) => [
    ['Today', '.sidebar .row:has-text("Today")', '.timeline .block'],
    ['Building', '.sidebar .row:has-text("Building")', '.blk'],
    ['History', '.sidebar .row:has-text("History")', '.day'],
    ['Partner', '.sidebar .pcard', state.account.partner ? '.week' : state.account.signed_in ? '.person' : 'text=Sent to'],
    ['Settings', '.sidebar .row:has-text("Settings")', '.site'],
  ];

  for (const size of SIZES) {
    const at = `${size.width}x${size.height}`;
    for (const [phase, state, notes] of PHASES) {
      await check(`long names keep their words and figures whole in every view at ${at}, ${phase}`, async () => {
        const { page, errors } = await openWindow(
          { ...win('main'), viewport: size },
          { ...state, config: config(notes), apps, watchUnsorted: [[HOST, 12], ['odd.example.com', 4]] },
          { clock: NOW, answers: { history_week: history(notes), day_summary: summary } },
        );
        try {
          for (const [label, button, ready] of views(state)) {
            await page.locator(button).click();
            await page.locator(ready).first().waitFor({ timeout: 5000 });
            await shot(page, `long-names-${at}-${phase.split(' ')[0]}-${label.toLowerCase()}`);
            await everyView(page, label);
            if (label === 'History') {
              // The caption, the streak and the week's figures keep one line; each legend square sits by its label.
              await assertOneLine(page, '.charthead .cap, .three .big, .legend > span', assert);
              const gaps = await page.locator('.legend > span').evaluateAll((items) =>
                items.map((item) => {
                  const square = item.querySelector('i').getBoundingClientRect();
                  const range = document.createRange();
                  range.selectNodeContents(item.lastChild);
                  const text = range.getBoundingClientRect();
                  return [item.textContent, text.left - square.right, text.top < square.bottom && square.top < text.bottom];
                }),
              );
              for (const [text, gap, level] of gaps) assert(gap >= 0 && gap <= 10 && level, `legend "${text}": ${gap} px from its square, level ${level}`);
            }
            if (label === 'Partner' && state.account.partner) await assertWhole(page, '.partner h1, .week .rowlabel', assert);
            if (label === 'Settings') await answersOneToALine(page);
          }
          assertEqual(errors, [], 'page errors');
        } finally {
          await page.close();
        }
      });
    }
  }

  // Every user-written text in a right-to-left script: it reads from its first word wherever it shows, isolated from
  // the page's words around it, and a cut takes its end.
  const rtlSites = { [RTL.host]: 'news', ...SITES };
  for (const size of SIZES) {
    const at = `${size.width}x${size.height}`;
    for (const [phase, state, notes] of phases({ project: RTL.project, name: RTL.partner, note: RTL.note }).slice(1)) {
      await check(`names written right to left read from their first word in every view at ${at}, ${phase}`, async () => {
        const { page, errors } = await openWindow(
          { ...win('main'), viewport: size },
          { ...state, config: config(notes, { project: RTL.project, sites: rtlSites }), watchUnsorted: [[RTL.host, 12]] },
          { clock: NOW, answers: { history_week: history(notes, RTL.project), day_summary: summary } },
        );
        try {
          for (const [label, button, ready] of views(state)) {
            await page.locator(button).click();
            await page.locator(ready).first().waitFor({ timeout: 5000 });
            await shot(page, `rtl-names-${at}-${phase.split(' ')[0]}-${label.toLowerCase()}`);
            assertEqual(await misread(page, 'body'), [], `${label}: right-to-left texts`);
          }
          assertEqual(errors, [], 'page errors');
        } finally {
          await page.close();
        }
      });
    }
  }

  await check('the timer pill and the cards read a right-to-left name from its first word', async () => {
    const pill = await openWindow(win('timer'), { status: sessionStatus({ project: RTL.project, today_secs: 1500 }) });
    try {
      await pill.page.locator('.pill').waitFor({ timeout: 5000 });
      await shot(pill.page, 'rtl-names-timer', { omitBackground: true });
      assertEqual(await misread(pill.page, 'body'), [], 'pill');
    } finally {
      await pill.page.close();
    }
    for (const card of [
      { kind: 'nudge', name: RTL.partner, mode: 'building', started: true },
      { kind: 'end', project: RTL.project, minutes: 65, target_minutes: 90, note: RTL.note },
      { kind: 'distraction', label: 'News', host: RTL.host, minutes: 25, total_minutes: 40, tone: 'straight' },
    ]) {
      const { page } = await openWindow(win('card'), { card });
      try {
        await page.locator('.card').waitFor({ timeout: 5000 });
        await shot(page, `rtl-names-card-${card.kind}`, { omitBackground: true });
        assertEqual(await misread(page, 'body'), [], `${card.kind} card`);
      } finally {
        await page.close();
      }
    }
  });

  // The partner box at its tallest: the partner's session, or the request's dot beside "Add a partner".
  const SIDEBAR_STATES = [
    ['a partner in a session', PHASES[1][1]],
    ['a request waiting', { status: null, account: account({ requests: [{ id: 'r1', name: PARTNER, username: 'max' }] }) }],
  ];
  for (const [what, state] of SIDEBAR_STATES) {
    await check(`History and Settings show in the sidebar at every allowed window size, with ${what}`, async () => {
      const { page } = await openWindow(
        { ...win('main'), viewport: SIZES[0] },
        { ...state, config: config({}) },
        { clock: NOW, answers: { day_summary: summary } },
      );
      try {
        await page.locator('.sidebar .today').waitFor({ timeout: 5000 });
        for (const size of SIDEBAR_SIZES) {
          const at = `${size.width}x${size.height}`;
          await page.setViewportSize(size);
          await assertInView(page, '.sidebar .row:has-text("History"), .sidebar .row:has-text("Settings")', (ok, m) =>
            assert(ok, `${at}: ${m}`),
          );
          assertEqual(await unnamedCuts(page, '.sidebar'), [], `${at}: texts cut without their whole on hover`);
        }
      } finally {
        await page.close();
      }
    });
  }

  await check('the end card with a long project name clamps its heading and keeps the note field whole', async () => {
    // Long enough that the heading would take four lines and push the buttons out of the card.
    const project = `${PROJECT}: the letters, the journals and the reviews`;
    const card = { kind: 'end', project, minutes: 65, target_minutes: 90, note: NOTE.slice(0, 120) };
    const { page, errors } = await openWindow(win('card'), { card });
    try {
      const field = page.locator('.card textarea');
      await field.waitFor({ timeout: 5000 });
      await field.fill(NOTE.slice(0, 200));
      await shot(page, 'long-names-card-end', { omitBackground: true });
      await assertWhole(page, '.card h1, .card p, .card textarea, .card .buttons button', assert);
      const [content, box] = await page.locator('.card').evaluate((c) => [c.scrollHeight, c.clientHeight]);
      assert(content <= box, `the card's content is ${content} px high, the card ${box} px`);
      await assertUnbroken(page, '.card', assert);
      // The field keeps its two rows and its border, as tall as the same field on its own: the typed note starts
      // inside it.
      const [height, own] = await field.evaluate((e) => {
        const alone = e.cloneNode();
        alone.style.position = 'absolute';
        document.body.append(alone);
        const h = alone.offsetHeight;
        alone.remove();
        return [e.offsetHeight, h];
      });
      assert(height >= own - 0.5, `the note field is ${height} px high, ${own} px on its own`);
      assertEqual(errors, [], 'page errors');
    } finally {
      await page.close();
    }
  });

  // Longer than a card's line: the name gives way, the words around it never do.
  const LONG = `${PARTNER} and ${PARTNER}`;
  for (const card of [
    { kind: 'nudge', name: LONG, mode: 'building', started: true },
    { kind: 'nudge', name: LONG, mode: null, started: false },
    { kind: 'request', id: 'r1', name: LONG, username: USERNAME },
    { kind: 'blockend', name: LONG, minutes: 58 },
    { kind: 'target', project: LONG, minutes: 95 },
    { kind: 'end', project: LONG, minutes: 65, target_minutes: 90, note: null },
  ]) {
    const kind = `${card.kind}${card.started === false ? ' (nudged)' : ''}`;
    await check(`the ${kind} card cuts a long name and shows the rest of its heading whole`, async () => {
      const { page, errors } = await openWindow(win('card'), { card });
      try {
        await page.locator('.card h1').waitFor({ timeout: 5000 });
        await shot(page, `long-names-card-${kind.replace(/\W+/g, '-').replace(/-$/, '')}`, { omitBackground: true });
        const heading = await page.locator('.card h1').evaluate((h) => ({
          whole: h.scrollHeight <= h.clientHeight + 0.5 && h.scrollWidth <= h.clientWidth + 0.5,
          cut: [...h.querySelectorAll('*')].filter((e) => e.scrollWidth > e.clientWidth + 0.5).map((e) => e.textContent),
          text: h.textContent,
        }));
        assert(heading.whole, `the heading "${heading.text}" is cut`);
        assertEqual(heading.cut, [LONG], 'what the heading cuts');
        assertEqual(await unnamedCuts(page, '.card'), [], 'texts cut without their whole on hover');
        const [content, box] = await page.locator('.card').evaluate((c) => [c.scrollHeight, c.clientHeight]);
        assert(content <= box, `the card's content is ${content} px high, the card ${box} px`);
        assertEqual(errors, [], 'page errors');
      } finally {
        await page.close();
      }
    });
  }

  await check('a request answered elsewhere leaves the card of the next one in place, by its id', async () => {
    const requests = [
      { id: 'r1', name: 'Kim Park', username: 'kim' },
      { id: 'r2', name: PARTNER, username: 'max' },
    ];
    const { page } = await openWindow(win('main'), { config: config({}), account: account({ requests }) }, { clock: NOW });
    try {
      await page.locator('.sidebar .pcard').click();
      const accept = page.locator('.person', { hasText: '@max' }).getByRole('button', { name: 'Accept' });
      await accept.focus();
      await page.evaluate((r) => {
        const mock = globalThis.__quellmarkMock.current;
        mock.state.account = { ...mock.state.account, requests: r };
        mock.emit('partner', null);
      }, requests.slice(1));
      await page.locator('.person', { hasText: '@kim' }).waitFor({ state: 'detached', timeout: 5000 });
      const focused = await page.evaluate(() => document.activeElement?.closest('.person')?.textContent ?? null);
      assert(focused?.includes('@max'), `focus after the first request went: ${focused}`);
    } finally {
      await page.close();
    }
  });
}
