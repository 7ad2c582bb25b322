import { fireEvent, render } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import TodayView from '../../src/views/TodayView.svelte';
import { shieldReplacements } from '../../src/lib/doubleClick.js';

const mock = () => globalThis.__quellmarkMock.current;
const days = (calls) => calls.map((a) => a.day);

function show({ blocks = [], done = {}, status = null } = {}) {
  const config = $state({ blocks, done });
  const props = $state({ config, status, changed: vi.fn(), edit: vi.fn() });
  const view = render(TodayView, props);
  return { config, props, ...view };
}

const block = (id, kind, start, minutes, over = {}) => ({ id, name: id, kind, start, minutes, days: [], date: '2026-12-14', skip: [], ...over });

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date(2026, 11, 14, 10, 20));
});
afterEach(() => vi.useRealTimers());

describe('TodayView', () => {
  it('reads the summary at mount, every 20 s, on a new day and when the session seconds move', async () => {
    const { props, getByRole, getByText } = show();
    await vi.advanceTimersByTimeAsync(0);
    expect(days(mock().callsOf('day_summary'))).toEqual(['2026-12-14']);
    expect(getByText('Focused today')).toBeTruthy();
    await vi.advanceTimersByTimeAsync(20000);
    expect(mock().callsOf('day_summary')).toHaveLength(2);
    props.status = { block: null, session_secs: 5 };
    await vi.advanceTimersByTimeAsync(0);
    expect(mock().callsOf('day_summary')).toHaveLength(3);
    await fireEvent.click(getByRole('button', { name: 'Day after' }));
    expect(getByRole('heading').textContent).toBe('Tomorrow');
    expect(days(mock().callsOf('day_summary')).at(-1)).toBe('2026-12-15');
    expect(getByText('Focused this day')).toBeTruthy();
    expect(getByText('Nothing planned this day. Add a block, or double-click the timeline.')).toBeTruthy();
  });

  it('ticks an offline block in the page and through block_done, without a save', async () => {
    const { config, props, getByRole } = show({ blocks: [block('gym', 'offline', '10:00', 60)] });
    await fireEvent.click(getByRole('button', { name: 'Tick done: gym' }));
    expect(config.done['2026-12-14']).toEqual(['gym']);
    expect(mock().callsOf('block_done')).toEqual([{ id: 'gym', day: '2026-12-14', done: true }]);
    await fireEvent.click(getByRole('button', { name: '✓ done: gym' }));
    expect(config.done['2026-12-14']).toEqual([]);
    expect(mock().callsOf('block_done')[1]).toEqual({ id: 'gym', day: '2026-12-14', done: false });
    expect(props.changed).not.toHaveBeenCalled();
  });

  it('starts the current block once, until the status changes or the start fails', async () => {
    const held = mock().hold('block_start');
    const { props, getByRole, queryByRole } = show({ blocks: [block('german', 'studying', '10:00', 60)] });
    const start = () => getByRole('button', { name: 'Start german' });
    await fireEvent.click(start());
    expect(start()).toHaveAttribute('aria-disabled', 'true');
    held.reject('No such block');
    await vi.advanceTimersByTimeAsync(0);
    expect(start()).toHaveAttribute('aria-disabled', 'false');
    await fireEvent.click(start());
    props.status = { block: 'german', block_ends: Date.now() / 1000 + 40 * 60, session_secs: 0 };
    await vi.advanceTimersByTimeAsync(0);
    expect(queryByRole('button', { name: 'Start german' })).toBeNull();
    expect(getByRole('button', { name: 'End german' })).toBeTruthy();
    expect(mock().callsOf('block_start')).toEqual([{ id: 'german' }, { id: 'german' }]);
  });

  // Enter on a focused button clicks whatever has the focus then, without a pointer (detail 0).
  it('takes a double Enter on ▶ Start as one start: focus stays on it, the editor stays shut, End takes its place', async () => {
    const held = mock().hold('block_start');
    const { props, getByRole } = show({ blocks: [block('german', 'studying', '10:00', 60)] });
    const start = getByRole('button', { name: 'Start german' });
    start.focus();
    const enter = () => fireEvent.click(/** @type {HTMLElement} */ (document.activeElement), { detail: 0 });
    await enter();
    await enter();
    expect(document.activeElement).toBe(start);
    expect(props.edit).not.toHaveBeenCalled();
    expect(mock().callsOf('block_start')).toEqual([{ id: 'german' }]);
    held.resolve(null);
    props.status = { block: 'german', block_ends: Date.now() / 1000 + 40 * 60, session_secs: 0 };
    await vi.advanceTimersByTimeAsync(0);
    // The page's focus keeper hands the focus on to the control with the key of the one that went.
    const end = getByRole('button', { name: 'End german' });
    expect(end.getAttribute('data-focus-key')).toBe(start.getAttribute('data-focus-key'));
    expect(props.edit).not.toHaveBeenCalled();
  });

  // The session comes before the second press: End stands where ▶ Start stood, under the pointer and the focus.
  it.each([
    ['a double click', 80, 2],
    ['a double click', 450, 2],
    ['a double Enter', 50, 0],
    ['a double Enter', 400, 0],
  ])('takes %s %i ms apart on ▶ Start as one start that asks nothing; End answers after that', async (_, gap, detail) => {
    const stop = shieldReplacements();
    try {
      const { props, getByRole } = show({ blocks: [block('german', 'studying', '10:00', 60)] });
      await fireEvent.click(getByRole('button', { name: 'Start german' }), { detail: Math.min(detail, 1) });
      props.status = { block: 'german', block_ends: Date.now() / 1000 + 40 * 60, session_secs: 0 };
      await vi.advanceTimersByTimeAsync(gap);
      const end = getByRole('button', { name: 'End german' });
      await fireEvent.click(end, { detail });
      expect([mock().callsOf('block_start'), mock().callsOf('session_request_end')]).toEqual([[{ id: 'german' }], []]);
      await vi.advanceTimersByTimeAsync(500 - gap);
      await fireEvent.click(end, { detail: Math.min(detail, 1) });
      expect(mock().callsOf('session_request_end')).toEqual([{}]);
    } finally {
      stop();
    }
  });

  it('takes a double click on "Tick done" as one tick, and "✓ done" answers after that', async () => {
    const stop = shieldReplacements();
    try {
      const { config, getByRole } = show({ blocks: [block('gym', 'offline', '10:00', 60)] });
      await fireEvent.click(getByRole('button', { name: 'Tick done: gym' }), { detail: 1 });
      await vi.advanceTimersByTimeAsync(150);
      await fireEvent.click(getByRole('button', { name: '✓ done: gym' }), { detail: 2 });
      expect([config.done['2026-12-14'], mock().callsOf('block_done')]).toEqual([['gym'], [{ id: 'gym', day: '2026-12-14', done: true }]]);
      await vi.advanceTimersByTimeAsync(500);
      await fireEvent.click(getByRole('button', { name: '✓ done: gym' }), { detail: 1 });
      expect(config.done['2026-12-14']).toEqual([]);
    } finally {
      stop();
    }
  });

  it('opens the editor for "+ Block" and from the keyboard on a block\'s name, once for a pointer\'s click', async () => {
    const { props, getByRole } = show({ blocks: [block('german', 'studying', '14:00', 60)] });
    await fireEvent.click(getByRole('button', { name: '+ Block' }));
    expect(props.edit).toHaveBeenLastCalledWith(null, new Date(2026, 11, 14));
    // A pointer's click is the timeline's (a press and release without a drag): the name's own click adds nothing.
    await fireEvent.click(getByRole('button', { name: 'german 60 min' }), { detail: 1 });
    expect(props.edit).toHaveBeenCalledTimes(1);
    // Enter or Space on the focused name clicks it without a pointer.
    await fireEvent.click(getByRole('button', { name: 'german 60 min' }), { detail: 0 });
    expect(props.edit.mock.lastCall[0].id).toBe('german');
  });
});
