import { fireEvent, render } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { doubleClickTime } from '../../src/lib/doubleClick.js';
import { icons } from '../../src/lib/icons.js';
import CardView from '../../src/views/CardView.svelte';

const mock = () => globalThis.__quellmarkMock.current;
const settle = () => new Promise((r) => setTimeout(r, 0));
// What the view sends once it is up: its first read and its guard on the questions' presses are no answer.
const OWN = ['card_current', 'shell:guard_presses'];
const sent = () => mock().calls.filter((c) => !OWN.includes(c.command)).map((c) => [c.command, c.args]);

function iconOf(container) {
  const badge = container.querySelector('.badge');
  if (!badge) return null;
  const path = badge.querySelector('path, rect, circle');
  if (!path) return { letter: badge.textContent.trim() };
  const d = badge.querySelector('path')?.getAttribute('d');
  const name = Object.keys(icons).find((n) => (d ? icons[n].paths[0] === d : icons[n].paths.length === 0 && icons[n].rects.length));
  return { name, style: [...badge.classList].find((c) => c === 'warning' || c === 'done') ?? null };
}

// The page's clock moves only when a test moves it; an input event's time is read from it.
const laterBy = (ms) => vi.setSystemTime(Date.now() + ms);
afterEach(() => vi.useRealTimers());

// Shows `card` and lets a double click's time go by, unless `fresh`: a question a press brings answers only then.
async function showCard(card, { fresh = false } = {}) {
  if (!vi.isFakeTimers()) vi.useFakeTimers({ toFake: ['Date'] });
  mock().state.card = card;
  const view = render(CardView);
  await settle();
  if (!fresh) laterBy(doubleClickTime());
  return view;
}

// 00:30 on 14 December in Berlin is still 13 December in UTC: the offline block is ticked for the local date.
const LOCAL_NIGHT = new Date('2026-12-14T00:30:00+01:00');

const CARDS = [
  [
    'distraction with a host',
    { kind: 'distraction', label: 'YouTube', host: 'youtube.com', minutes: 2, total_minutes: 9, tone: 'blunt' },
    { name: 'wasted', style: 'warning' },
    '2 minutes on YouTube today',
    "Is this the plan? That's 9 minutes of distractions today.",
    [
      ['Close it', [['watch_action', { action: 'close' }]]],
      ['5 more minutes', [['watch_action', { action: 'snooze' }]]],
      ["I'm on a break", [['watch_action', { action: 'break' }]]],
      ["youtube.com isn't a distraction", [['watch_action', { action: 'fine' }]]],
    ],
  ],
  [
    'distraction without a host',
    { kind: 'distraction', label: 'Steam', host: null, minutes: 1, total_minutes: 1, tone: 'gentle' },
    { name: 'wasted', style: 'warning' },
    '1 minute on Steam today',
    'Is this the plan?',
    [
      ['Close it', [['watch_action', { action: 'close' }]]],
      ['5 more minutes', [['watch_action', { action: 'snooze' }]]],
      ["I'm on a break", [['watch_action', { action: 'break' }]]],
    ],
  ],
  [
    'start',
    { kind: 'start', project: 'Thesis', mode: 'studying', done_minutes: 30, target_minutes: 90 },
    { name: 'studying', style: null },
    'Thesis: 30 min of 1 h 30 min',
    'Start now?',
    [
      ['Start', [['card_close', {}], ['start_session', { project: 'Thesis', mode: 'studying' }]]],
      ['In 30 minutes', [['prompt_answer', { answer: 'later' }]]],
      ['Not today', [['prompt_answer', { answer: 'not_today' }]]],
    ],
  ],
  [
    'block, offline',
    { kind: 'block', id: 'g', name: 'Gym', block_kind: 'offline', minutes: 45, left: 45 },
    { name: 'offline', style: null },
    'Gym · 45 min',
    "Time for it. Tick it off when it's done.",
    [
      ['Done', [['block_done', { id: 'g', day: '2026-12-14', done: true }]]],
      ['In 10 minutes', [['block_later', { id: 'g' }]]],
      ['Skip', [['card_close', {}]]],
    ],
  ],
  [
    'block, started late',
    { kind: 'block', id: 'b', name: 'German', block_kind: 'studying', minutes: 60, left: 40 },
    { name: 'studying', style: null },
    'German · 60 min',
    '40 minutes left in it. Start now?',
    [
      ['Start', [['block_start', { id: 'b' }]]],
      ['In 10 minutes', [['block_later', { id: 'b' }]]],
      ['Skip', [['card_close', {}]]],
    ],
  ],
  [
    'block, on time',
    { kind: 'block', id: 'b', name: 'Site', block_kind: 'building', minutes: 60, left: 60 },
    { name: 'building', style: null },
    'Site · 60 min',
    'Start now?',
    [
      ['Start', [['block_start', { id: 'b' }]]],
      ['In 10 minutes', [['block_later', { id: 'b' }]]],
      ['Skip', [['card_close', {}]]],
    ],
  ],
  [
    'blockend',
    { kind: 'blockend', name: 'German', minutes: 58 },
    { name: 'check', style: 'done' },
    'German is done',
    '58 min focused. Ends by itself in 3 minutes.',
    [
      ['End', [['session_end', { note: null }]]],
      ['Keep going', [['block_keep_going', {}]]],
    ],
  ],
  [
    'nudge, started with a mode',
    { kind: 'nudge', name: 'Sam', mode: 'building', started: true },
    { letter: 'S' },
    'Sam started building',
    "Join? You'll both see each other live.",
    [
      ['▶ Start too', [['partner_start_too', { mode: 'building' }]]],
      ['Later', [['card_close', {}]]],
    ],
  ],
  [
    'nudge, started without a mode',
    { kind: 'nudge', name: 'élodie', mode: null, started: true },
    { letter: 'É' },
    'élodie started a block',
    "Join? You'll both see each other live.",
    [
      ['▶ Start too', [['partner_start_too', { mode: null }]]],
      ['Later', [['card_close', {}]]],
    ],
  ],
  [
    'nudge only',
    { kind: 'nudge', name: 'Sam', mode: null, started: false },
    { letter: 'S' },
    'Sam nudged you',
    'Time to start?',
    [
      ['▶ Start', [['partner_start_too', { mode: null }]]],
      ['Later', [['card_close', {}]]],
    ],
  ],
  [
    'request without a name',
    { kind: 'request', id: 'r1', name: '', username: 'ali' },
    { letter: 'A' },
    'ali wants to be your partner',
    "@ali · you'd see each other's focused time.",
    [
      ['Accept', [['partner_respond', { id: 'r1', accept: true }]]],
      ['Decline', [['partner_respond', { id: 'r1', accept: false }]]],
    ],
  ],
  [
    'target',
    { kind: 'target', project: 'Thesis', minutes: 95 },
    { name: 'check', style: 'done' },
    'Thesis: target reached',
    '1 h 35 min today. Keep going, or call it a day.',
    [
      ['Keep going', [['card_close', {}]]],
      ['End session', [['session_request_end', {}]]],
    ],
  ],
  [
    'allow',
    { kind: 'allow', project: 'Thesis' },
    { name: 'door', style: null },
    '10 minutes outside Thesis',
    'What for?',
    [['Cancel', [['card_close', {}]]]],
  ],
  [
    'end with a target',
    { kind: 'end', project: 'Thesis', minutes: 65, target_minutes: 90, note: null },
    { name: 'stop', style: null },
    'End Thesis?',
    '1 h 5 min today of 1 h 30 min.',
    [
      ['End session', [['session_end', { note: null }]]],
      ['Keep going', [['card_close', {}]]],
    ],
  ],
];

describe('the cards', () => {
  it.each(CARDS)('%s: icon, texts and buttons', async (_name, card, icon, heading, line, buttons) => {
    const { container } = await showCard(card);
    expect(iconOf(container)).toEqual(icon);
    expect(container.querySelector('h1').textContent).toBe(heading);
    expect(container.querySelector('p').textContent).toBe(line);
    const labels = [...container.querySelectorAll('button')].map((b) => b.textContent.trim());
    const expected = buttons.map(([label]) => label);
    if (card.kind === 'allow') expected.unshift('Allow');
    expect(labels).toEqual(expected);
  });

  const presses = CARDS.flatMap(([name, card, , , , buttons]) =>
    buttons.map(([label, calls]) => [name, label, card, calls]),
  );
  it.each(presses)('%s: "%s" sends its commands', async (_name, label, card, calls) => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(LOCAL_NIGHT);
    const { getByRole } = await showCard(card);
    await fireEvent.click(getByRole('button', { name: label }));
    await settle();
    expect(sent()).toEqual(calls);
  });

  it('draws an empty box for an unknown kind and nothing without a card', async () => {
    const { container } = await showCard({ kind: 'weather' });
    expect(container.querySelector('.card')).not.toBeNull();
    expect(container.querySelector('.card').children).toHaveLength(0);
    mock().emit('card', null);
    await tick();
    expect(container.querySelector('.card')).toBeNull();
  });

  it('answers a card once: a second click waits until the first failed', async () => {
    const held = mock().hold('block_start');
    const { getByRole } = await showCard(CARDS[4][1]);
    await fireEvent.click(getByRole('button', { name: 'Start' }));
    await fireEvent.click(getByRole('button', { name: 'Start' }));
    expect(mock().callsOf('block_start')).toHaveLength(1);
    held.reject('No such block');
    await settle();
    await fireEvent.click(getByRole('button', { name: 'Start' }));
    expect(mock().callsOf('block_start')).toHaveLength(2);
  });
});

describe('Escape', () => {
  it.each([
    ['distraction', { kind: 'distraction', label: 'X', host: null, minutes: 3, total_minutes: 3 }, ['watch_action', { action: 'snooze' }]],
    ['start', { kind: 'start', project: 'P', mode: 'building', done_minutes: 0, target_minutes: 60 }, ['prompt_answer', { answer: 'later' }]],
    ['block', { kind: 'block', id: 'b', name: 'B', block_kind: 'planning', minutes: 30, left: 30 }, ['block_later', { id: 'b' }]],
    ['offline block', { kind: 'block', id: 'o', name: 'O', block_kind: 'offline', minutes: 30, left: 30 }, ['block_later', { id: 'o' }]],
    ['blockend', { kind: 'blockend', name: 'B', minutes: 30 }, ['block_keep_going', {}]],
    ['request', { kind: 'request', id: 'r', name: 'N', username: 'n' }, ['card_close', {}]],
    ['nudge', { kind: 'nudge', name: 'N', mode: null, started: false }, ['card_close', {}]],
    ['target', { kind: 'target', project: 'P', minutes: 60 }, ['card_close', {}]],
    ['allow', { kind: 'allow', project: 'P' }, ['card_close', {}]],
    ['end', { kind: 'end', project: 'P', minutes: 1, target_minutes: null, note: null }, ['card_close', {}]],
    ['no card', null, ['card_close', {}]],
  ])('%s', async (_name, card, call) => {
    await showCard(card);
    await fireEvent.keyDown(window, { key: 'Escape' });
    await settle();
    expect(sent()).toEqual([call]);
  });
});

describe('the text fields', () => {
  it.each([
    ['ab', false],
    [' ab ', false],
    ['a b', true],
    ['abc', true],
    ['  abc  ', true],
  ])('allow with %j: ready %s, the reason sent as typed', async (typed, ready) => {
    const { container, getByRole } = await showCard({ kind: 'allow', project: 'Thesis' });
    const input = container.querySelector('input');
    expect(document.activeElement).toBe(input);
    expect(input.maxLength).toBe(120);
    await fireEvent.input(input, { target: { value: typed } });
    expect(getByRole('button', { name: 'Allow' }).disabled).toBe(!ready);
    await fireEvent.submit(container.querySelector('form'));
    await settle();
    expect(mock().callsOf('session_allow')).toEqual(ready ? [{ reason: typed }] : []);
  });

  it.each([
    ['   ', null],
    [' where I was ', 'where I was'],
  ])('end note %j is sent as %j by Enter', async (typed, note) => {
    const { container } = await showCard({ kind: 'end', project: 'T', minutes: 5, target_minutes: null, note: 'ch. 2' });
    const area = container.querySelector('textarea');
    expect(document.activeElement).toBe(area);
    expect(area.placeholder).toBe('Last time: ch. 2');
    await fireEvent.input(area, { target: { value: typed } });
    await fireEvent.keyDown(area, { key: 'Enter', shiftKey: true });
    expect(mock().callsOf('session_end')).toEqual([]);
    await fireEvent.keyDown(area, { key: 'Enter' });
    await settle();
    expect(mock().callsOf('session_end')).toEqual([{ note }]);
  });

  it('a new card clears the typed text', async () => {
    const { container } = await showCard({ kind: 'allow', project: 'A' });
    await fireEvent.input(container.querySelector('input'), { target: { value: 'landlord' } });
    mock().emit('card', { kind: 'end', project: 'A', minutes: 3, target_minutes: null, note: null });
    await settle();
    const area = container.querySelector('textarea');
    expect(area.value).toBe('');
    expect(area.placeholder).toBe('Where did you leave it? One line for next time.');
    expect(document.activeElement).toBe(area);
  });
});

// The question a press brings (End's, "10 min out"'s) comes under that press's keyboard or pointer. The second press
// of the double press, by Enter in the field it opens with or by a click on whatever button is under the pointer,
// answers nothing for a double click's time after it shows, and the question stays as it was, typing and all; the
// same press a moment later answers it. A card the core brings by itself answers at once.
describe('a question that a press brings', () => {
  const END = { kind: 'end', project: 'Thesis', minutes: 65, target_minutes: 90, note: null };
  const ALLOW = { kind: 'allow', project: 'Thesis' };
  const TARGET = { kind: 'target', project: 'Thesis', minutes: 95 };
  const BLOCK = { kind: 'block', id: 'b', name: 'Site', block_kind: 'building', minutes: 60, left: 60 };
  /** Enter where the card put the keyboard (its field, else its first button); a click on a button; Escape. */
  const press = async (how, container, getByRole) => {
    const at = /** @type {HTMLElement} */ (document.activeElement);
    if (how === 'Escape') await fireEvent.keyDown(window, { key: 'Escape' });
    else if (how !== 'Enter') await fireEvent.click(getByRole('button', { name: how }), { detail: 1 });
    else if (at instanceof HTMLTextAreaElement) await fireEvent.keyDown(at, { key: 'Enter' });
    else if (at instanceof HTMLInputElement) await fireEvent.submit(container.querySelector('form'));
    else await fireEvent.click(at, { detail: 0 });
    await settle();
  };
  // [the card, the press, ms after the card showed, its answer a moment later, the desktop's double-click time]
  it.each([
    ['end', 'Enter', 80, [['session_end', { note: 'chapter 3' }]]],
    ['end', 'Enter', 499, [['session_end', { note: 'chapter 3' }]]],
    ['end', 'End session', 200, [['session_end', { note: 'chapter 3' }]]],
    ['end', 'Keep going', 200, [['card_close', {}]]],
    ['end', 'Escape', 200, [['card_close', {}]]],
    ['end (the desktop says 900 ms)', 'Enter', 800, [['session_end', { note: 'chapter 3' }]], 900],
    ['allow', 'Enter', 200, [['session_allow', { reason: 'chapter 3' }]]],
    ['allow', 'Cancel', 200, [['card_close', {}]]],
  ])('%s: %s %i ms after it shows answers nothing; a moment later it answers', async (name, how, gap, answer, told = 0) => {
    const card = name.startsWith('end') ? END : ALLOW;
    globalThis.__quellmarkMock.install({ label: 'card', doubleClickMs: told });
    const { container, getByRole } = await showCard(card, { fresh: true });
    const field = container.querySelector('textarea, input');
    await fireEvent.input(field, { target: { value: 'chapter 3' } });
    laterBy(gap);
    await press(how, container, getByRole);
    expect(sent()).toEqual([]);
    expect([document.activeElement, field.value]).toEqual([field, 'chapter 3']);
    laterBy(doubleClickTime() - gap);
    await press(how, container, getByRole);
    expect(sent()).toEqual(answer);
  });

  // In the real window the shell holds the presses made within that time, judged by when they were made, and lets the
  // rest through: those are answers, however soon after drawing the question a busy page gets round to them.
  it.each([
    ['Enter', [['session_end', { note: 'chapter 3' }]]],
    ['End session', [['session_end', { note: 'chapter 3' }]]],
    ['Escape', [['card_close', {}]]],
  ])('where the window judges the presses itself, %s the page reads at once answers', async (how, answer) => {
    globalThis.__quellmarkMock.install({ label: 'card' });
    mock().answerShell('guard_presses', true);
    const { container, getByRole } = await showCard(END, { fresh: true });
    await fireEvent.input(container.querySelector('textarea'), { target: { value: 'chapter 3' } });
    await press(how, container, getByRole);
    expect(sent()).toEqual(answer);
  });

  it.each([
    ['target', 'End session', [['session_request_end', {}]]],
    ['block', 'Enter', [['block_start', { id: 'b' }]]],
  ])('a %s card, which no press brought, answers %s at once', async (name, how, answer) => {
    const card = name === 'target' ? TARGET : BLOCK;
    const { container, getByRole } = await showCard(card, { fresh: true });
    await press(how, container, getByRole);
    expect(sent()).toEqual(answer);
  });

  // The question up, asked again (End pressed again, the tray's "End session…"), is drawn anew and keeps what was
  // typed in it, and the keyboard with it; once an answer put it away, or its window went out of sight, the question
  // asked comes empty, as does one about another project.
  // [the question asked again, what came between the typing and it, the text it has then, the card]
  it.each([
    ['the end', 'nothing', 'draft intro', END],
    ['"10 min out"', 'nothing', 'draft intro', ALLOW],
    ['the end', 'Keep going', '', END],
    ['the end', 'its window going out of sight', '', END],
    ['the end about another project', 'nothing', '', { ...END, project: 'Site' }],
  ])('%s asked again after %s keeps %j, which Enter sends', async (_name, between, kept, again) => {
    const { container, getByRole } = await showCard(again.kind === 'end' ? END : ALLOW);
    await fireEvent.input(container.querySelector('textarea, input'), { target: { value: 'draft intro' } });
    if (between === 'Keep going') await fireEvent.click(getByRole('button', { name: between }));
    if (between.endsWith('out of sight')) {
      Object.defineProperty(document, 'hidden', { configurable: true, get: () => true });
      document.dispatchEvent(new Event('visibilitychange'));
      delete document.hidden;
    }
    await settle();
    laterBy(300);
    mock().emit('card', { ...again, minutes: 66 });
    await settle();
    const field = container.querySelector('textarea, input');
    expect([field.value, document.activeElement]).toEqual([kept, field]);
    laterBy(doubleClickTime());
    await press('Enter', container, getByRole);
    const answer = again.kind === 'end' ? ['session_end', { note: kept || null }] : ['session_allow', { reason: kept }];
    expect(sent().at(-1)).toEqual(answer);
  });

  // In the real window the native shell holds a question's answering presses itself, judged by when they were made
  // rather than when a busy window read them: the view names the two questions, and the double-click time.
  it.each([
    [0, 500],
    [300, 500],
    [900, 900],
  ])('has the shell hold the presses of the end\u2019s and "10 min out"\u2019s questions (desktop: %i ms)', async (told, ms) => {
    globalThis.__quellmarkMock.install({ label: 'card', doubleClickMs: told });
    await showCard(BLOCK, { fresh: true });
    expect(mock().shellCalls.filter((c) => c.op === 'guard_presses')).toEqual([
      { op: 'guard_presses', args: { event: 'card', kinds: ['allow', 'end'], ms } },
    ]);
  });

  it('asks again for a double click\u2019s time when the question comes again', async () => {
    const { container } = await showCard(END);
    mock().emit('card', END);
    await settle();
    await fireEvent.keyDown(container.querySelector('textarea'), { key: 'Enter' });
    await settle();
    expect(sent()).toEqual([]);
  });
});

describe('first answers and events', () => {
  it('a card event that arrives before the first answer wins', async () => {
    mock().state.card = { kind: 'target', project: 'Old', minutes: 1 };
    const held = mock().hold('card_current');
    const { container } = render(CardView);
    mock().emit('card', { kind: 'allow', project: 'New' });
    await settle();
    held.resolve(mock().state.card);
    await settle();
    expect(container.querySelector('h1').textContent).toBe('10 minutes outside New');
  });

  it('the banner keeps an event that came before the first answer, and draws nothing for empty text', async () => {
    const { default: BannerView } = await import('../../src/views/BannerView.svelte');
    globalThis.__quellmarkMock.install({ label: 'banner' });
    const held = mock().hold('banner_text');
    const { container } = render(BannerView);
    expect(container.querySelector('.banner')).toBeNull();
    mock().emit('banner', 'Blocked: Steam');
    await settle();
    held.resolve('Allowed for 10 minutes');
    await settle();
    expect(container.querySelector('.banner').textContent).toBe('Blocked: Steam');
    mock().emit('banner', 'Moved away: Reddit');
    await settle();
    expect(container.querySelector('.banner').textContent).toBe('Moved away: Reddit');
  });
});
