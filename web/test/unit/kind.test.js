import { fireEvent, render, screen, within } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import KindView from '../../src/views/kind/KindView.svelte';
import { shieldReplacements } from '../../src/lib/doubleClick.js';
import { sessionStatus } from '../fixtures.js';
import { blockLine, hiddenApps, openApps, weekBarHeight, weekScale } from '../../src/views/kind/kindModel.js';

const mock = () => globalThis.__quellmarkMock.current;
const flush = () => vi.advanceTimersByTimeAsync(0);

// Tuesday 10 March 2026, 09:20 local time.
const NOW = new Date(2026, 2, 10, 9, 20, 0);
const EVERY_DAY = [0, 1, 2, 3, 4, 5, 6];
const block = (over) => ({ id: 'b1', name: 'App', kind: 'building', start: '09:00', minutes: 60, days: EVERY_DAY, date: null, skip: [], ...over });
const app = (name, key = name) => ({ name, key, path: '' });

describe('a block card line', () => {
  const at = NOW.getTime() / 1000;
  it.each([
    ['running, 125 s to its end', block(), { block: 'b1', block_ends: at + 125 }, 0, 'running · 3 min left'],
    ['running past its end', block(), { block: 'b1', block_ends: at - 300 }, 0, 'running · 0 min left'],
    ['running without an end', block(), { block: 'b1', block_ends: null }, 0, 'running · 0 min left'],
    // Started a few seconds after the page's clock last moved: never more left than the block's length.
    ['running, just started', block(), { block: 'b1', block_ends: at + 3600 + 14 }, 0, 'running · 60 min left'],
    ['another block runs', block(), { block: 'b2', block_ends: at + 600 }, 20, '40 min left today'],
    ['Mondays only, on a Tuesday', block({ days: [0] }), null, 0, '60 min · at 09:00 · not today'],
    ['skipped today', block({ skip: ['2026-03-10'] }), null, 60, '60 min · at 09:00 · not today'],
    ['one-off today', block({ days: [], date: '2026-03-10', start: '9:30', minutes: 30 }), null, 0, '30 min · at 9:30'],
    ['under way, 20 of 60 done', block(), null, 20, '40 min left today'],
    ['under way, all done', block(), null, 60, 'done today'],
    ['later today', block({ start: '10:00', minutes: 30 }), null, 0, '30 min · at 10:00'],
    ['over for today', block({ start: '07:00', minutes: 30 }), null, 10, '30 min · at 07:00'],
    ['ends this minute', block({ start: '08:20', minutes: 60 }), null, 0, '60 min · at 08:20'],
  ])('%s', (_, b, status, doneMinutes, line) => {
    expect(blockLine(b, { status, now: NOW, doneMinutes })).toBe(line);
  });
});

describe('the applications of a mode', () => {
  const desk = (notes_method) => ({
    roles: {
      editor: [app('Zed'), app('Spotify')],
      browser: [app('Firefox')],
      notes: [app('Obsidian')],
      reader: [app('Preview')],
      ai: [app('Claude')],
    },
    notes_method,
    always_allowed: [app('Spotify'), app('Calculator')],
  });
  const names = (list) => list.map((a) => a.name);

  it.each([
    ['studying', 'paper', ['Preview', 'Spotify', 'Calculator'], ['Zed', 'Firefox', 'Obsidian', 'Claude']],
    ['studying', 'ipad', ['Preview', 'Spotify', 'Calculator'], ['Zed', 'Firefox', 'Obsidian', 'Claude']],
    ['studying', 'typed', ['Preview', 'Obsidian', 'Spotify', 'Calculator'], ['Zed', 'Firefox', 'Claude']],
    ['studying', 'voice', ['Preview', 'Obsidian', 'Spotify', 'Calculator'], ['Zed', 'Firefox', 'Claude']],
    ['building', 'paper', ['Zed', 'Spotify', 'Firefox', 'Calculator'], ['Obsidian', 'Preview', 'Claude']],
    ['planning', 'typed', ['Obsidian', 'Firefox', 'Claude', 'Spotify', 'Calculator'], ['Zed', 'Preview']],
  ])('%s with notes on %s', (mode, method, open, hidden) => {
    expect(names(openApps(desk(method), mode))).toEqual(open);
    expect(names(hiddenApps(desk(method), mode))).toEqual(hidden);
  });

  it('copes with a desk that lacks lists', () => {
    expect(openApps({ roles: {} }, 'building')).toEqual([]);
    expect(hiddenApps(undefined, 'building')).toEqual([]);
  });
});

describe('the week chart', () => {
  it('draws no bar for a later day and a stub for a past or current empty day', () => {
    expect(weekBarHeight({ minutes: 0, future: true }, 30)).toBe(0);
    expect(weekBarHeight({ minutes: 0, future: false }, 30)).toBe(4);
    expect(weekBarHeight({ minutes: 15, future: false }, 30)).toBe(50);
  });
  it('scales to at least 30 minutes and to the largest minutes or target', () => {
    expect(weekScale([])).toBe(30);
    expect(weekScale([{ minutes: 20, target: 0 }])).toBe(30);
    expect(weekScale([{ minutes: 40, target: 90 }, { minutes: 120, target: 60 }])).toBe(120);
  });
});

function config(over = {}) {
  const c = globalThis.__quellmarkMock.defaultConfig();
  c.onboarded = true;
  return { ...c, ...over };
}

describe('KindView', () => {
  beforeEach(() => {
    vi.useFakeTimers({ shouldAdvanceTime: false });
    vi.setSystemTime(NOW);
  });
  afterEach(() => vi.useRealTimers());

  const session = (over) => sessionStatus({ project: 'Site', mode: 'building', session_secs: 59, ...over });

  it('asks for the week and today at mount and every 15 s', async () => {
    render(KindView, { config: config(), mode: 'planning', status: null });
    await flush();
    expect(mock().callsOf('kind_week')).toEqual([{ mode: 'planning' }]);
    expect(mock().callsOf('day_summary')).toEqual([{ day: '2026-03-10' }]);
    await vi.advanceTimersByTimeAsync(15000);
    expect(mock().callsOf('kind_week')).toHaveLength(2);
  });

  it.each([
    [59, null, [], '0:59', 'of 0 min today'],
    [3600, 90, [], '60:00', 'of 90 min today'],
    [3725, 90, [block({ minutes: 45 })], '62:05', 'of 45 min today'],
  ])('a live session at %i s with target %s', async (secs, target, blocks, clock, of) => {
    render(KindView, { config: config({ blocks }), mode: 'building', status: session({ session_secs: secs, target_minutes: target }) });
    await flush();
    expect(screen.getByText(clock)).toBeInTheDocument();
    expect(screen.getByText(of)).toBeInTheDocument();
    expect(document.querySelector('.live .cap').textContent).toBe('In session · Site');
    // With nothing planned the bar stays empty, whatever the project's target.
    if (blocks.length === 0) expect(document.querySelector('.live .bar span').style.width).toBe('0%');
    // Any session hides every start.
    expect(screen.queryByText(/Start building/)).toBeNull();
    expect(screen.queryByLabelText(/^Start /)).toBeNull();
  });

  it('shows the live card only on the page of the session\u2019s own mode, and no starts during it', async () => {
    render(KindView, { config: config({ blocks: [block()] }), mode: 'studying', status: session() });
    await flush();
    expect(document.querySelector('.live')).toBeNull();
    expect(screen.getByText('Today')).toBeInTheDocument();
    expect(screen.queryByText(/Start studying/)).toBeNull();
  });

  it('starts the kind and a block without opening the block, and locks the start until the status moves', async () => {
    const edit = vi.fn();
    const { rerender } = render(KindView, { config: config({ blocks: [block()] }), mode: 'building', status: null, edit });
    await flush();
    await fireEvent.click(screen.getByLabelText('Start App'));
    expect(mock().callsOf('block_start')).toEqual([{ id: 'b1' }]);
    expect(edit).not.toHaveBeenCalled();
    // Locked, yet focusable: a press sends nothing. Time alone does not unlock it: a second start would end the first
    // one's session.
    expect(screen.getByText('▶ Start building')).toHaveAttribute('aria-disabled', 'true');
    await vi.advanceTimersByTimeAsync(15000);
    await fireEvent.click(screen.getByText('▶ Start building'));
    await fireEvent.click(screen.getByLabelText('Start App'));
    expect(mock().callsOf('kind_start')).toEqual([]);
    expect(mock().callsOf('block_start')).toHaveLength(1);
    await rerender({ status: session() });
    await rerender({ status: null });
    await fireEvent.click(screen.getByText('▶ Start building'));
    expect(mock().callsOf('kind_start')).toEqual([{ mode: 'building' }]);
    await fireEvent.click(screen.getByRole('button', { name: 'App' }));
    expect(edit).toHaveBeenCalledWith(expect.objectContaining({ id: 'b1' }), expect.any(Date));
    await fireEvent.click(screen.getByText('+ Add a block'));
    expect(edit).toHaveBeenLastCalledWith(null, expect.any(Date), undefined, 'building');
  });

  // End comes in the live card and takes the keyboard's focus from the start that went: a second press of a double
  // press reaches it, and must not ask to end the session just started.
  it.each([
    ['▶ Start building', 'kind_start'],
    ['Start App', 'block_start'],
  ])('takes a double press on %s as one start that asks nothing; End answers after that', async (name, command) => {
    const stop = shieldReplacements();
    try {
      const { rerender } = render(KindView, { config: config({ blocks: [block()] }), mode: 'building', status: null });
      await flush();
      await fireEvent.click(screen.getByRole('button', { name }), { detail: 0 });
      await rerender({ status: session() });
      await vi.advanceTimersByTimeAsync(300);
      const end = screen.getByRole('button', { name: 'End' });
      await fireEvent.click(end, { detail: 0 });
      expect([mock().callsOf(command), mock().callsOf('session_request_end')]).toEqual([[expect.any(Object)], []]);
      await vi.advanceTimersByTimeAsync(200);
      await fireEvent.click(end, { detail: 0 });
      expect(mock().callsOf('session_request_end')).toEqual([{}]);
    } finally {
      stop();
    }
  });

  // A block's round ▶ goes once its session runs: the second click of a double click lands, on the same spot, on the
  // block's card, which opens the block on a click. It opens nothing; a click on the card later opens it.
  it.each([80, 250, 450])('takes a double click %i ms apart on a block\u2019s ▶ as one start that opens nothing', async (gap) => {
    const stop = shieldReplacements();
    try {
      const edit = vi.fn();
      const { rerender } = render(KindView, { config: config({ blocks: [block()] }), mode: 'building', status: null, edit });
      await flush();
      const card = screen.getByLabelText('Start App').closest('.blk');
      await fireEvent.click(screen.getByLabelText('Start App'), { detail: 1, clientX: 300, clientY: 400 });
      await rerender({ status: session() });
      await vi.advanceTimersByTimeAsync(gap);
      expect(screen.queryByLabelText('Start App')).toBeNull();
      await fireEvent.click(card, { detail: 2, clientX: 301, clientY: 399 });
      expect([mock().callsOf('block_start'), edit.mock.calls]).toEqual([[{ id: 'b1' }], []]);
      await vi.advanceTimersByTimeAsync(500 - gap);
      await fireEvent.click(card, { detail: 1, clientX: 300, clientY: 400 });
      expect(edit).toHaveBeenCalledWith(expect.objectContaining({ id: 'b1' }), expect.any(Date));
    } finally {
      stop();
    }
  });

  it('shows a block at 20 of 60 minutes with a bar at a third, and today\u2019s chips', async () => {
    mock().answer('day_summary', { focused_min: 20, target_min: 60, by_kind: { building: 20, planning: 0, studying: 0 }, by_name: { App: 20 } });
    render(KindView, { config: config({ blocks: [block(), block({ id: 'b2', name: 'Mon', days: [0] })] }), mode: 'building', status: null });
    await flush();
    const card = screen.getByText('40 min left today').closest('.blk');
    expect(card.querySelector('.bar span').style.width).toMatch(/^33\.3+\d*%$/);
    expect([...document.querySelectorAll('.chip')].map((c) => c.textContent)[0]).toBe('App 60 min');
    expect(screen.getByText('= 1 h a day')).toBeInTheDocument();
    expect(screen.getByText('of 60 min')).toBeInTheDocument();
  });

  it('lists an application that is both an editor and always allowed once, and not as hidden', async () => {
    const c = config();
    c.desk.roles.editor = [app('Zed')];
    c.desk.roles.notes = [app('Obsidian')];
    c.desk.always_allowed = [app('Zed')];
    c.watch.categories = ['social', 'streaming'];
    render(KindView, { config: c, mode: 'building', status: null });
    await flush();
    const [open, blocked] = document.querySelectorAll('.tiles');
    expect(within(open).getAllByRole('button', { pressed: true }).map((b) => b.title)).toEqual(['Zed']);
    expect(within(blocked).getAllByRole('button', { pressed: false }).map((b) => b.title)).toEqual(['Obsidian']);
    expect(within(blocked).getAllByText(/Streaming|Social/).map((e) => e.textContent)).toEqual(['Streaming & video', 'Social media']);
  });

  it('points to the settings when no app stays open', async () => {
    const openSettings = vi.fn();
    render(KindView, { config: config(), mode: 'studying', status: null, openSettings });
    await flush();
    expect(screen.getByText('No studying blocks today.')).toBeInTheDocument();
    await fireEvent.click(screen.getByText('Pick them in Settings'));
    expect(openSettings).toHaveBeenCalledTimes(1);
  });
});
