import { render } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { clockText, pillLine, progress } from '../../src/lib/timer.js';
import TimerView from '../../src/views/TimerView.svelte';
import { sessionStatus } from '../fixtures.js';

const mock = () => globalThis.__quellmarkMock.current;
const status = sessionStatus;

const CLOCKS = [
  [0, '0:00'],
  [42, '0:42'],
  [59, '0:59'],
  [3599, '59:59'],
  [3600, '1:00:00'],
  [3909, '1:05:09'],
];
const VARIANTS = [
  ['running, no target', {}, (clock) => clock, 0],
  ['running, target 0', { target_minutes: 0 }, (clock) => clock, 0],
  ['running, target 90', { target_minutes: 90 }, (clock) => `${clock} / 90 min`, (m) => Math.min(1, m / 90)],
  ['paused', { paused: true, target_minutes: 90 }, () => 'Paused', (m) => Math.min(1, m / 90)],
  ['allowed 61 s', { allowed_secs: 61, target_minutes: 90 }, () => 'Allowed 2 min', (m) => Math.min(1, m / 90)],
  ['paused while allowed', { paused: true, allowed_secs: 61 }, () => 'Paused', 0],
];

describe('timer values', () => {
  const cases = CLOCKS.flatMap(([secs, clock]) =>
    VARIANTS.map(([name, over, line, ring]) => [secs, name, over, clock, line(clock), ring]),
  );
  it.each(cases)('%d s, %s', (secs, _name, over, clock, line, ring) => {
    const s = status({ today_secs: secs, ...over });
    expect(clockText(s)).toBe(clock);
    const { text, target } = pillLine(s);
    expect(text + target).toBe(line);
    const minutes = Math.floor(secs / 60);
    expect(progress(s)).toBeCloseTo(typeof ring === 'function' ? ring(minutes) : ring);
  });

  it('keeps the ring full past the target', () => {
    expect(progress(status({ today_secs: 7200, target_minutes: 90 }))).toBe(1);
  });
});

describe('TimerView', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('polls the status every second, draws the pill and clears it when the session ends', async () => {
    mock().state.status = status({ today_secs: 42, target_minutes: 90 });
    const { container, unmount } = render(TimerView);
    await vi.advanceTimersByTimeAsync(0);
    expect(container.querySelector('.time').textContent).toBe('0:42 / 90 min');
    const arc = container.querySelector('.arc');
    expect(Number(arc.getAttribute('stroke-dashoffset'))).toBeCloseTo(2 * Math.PI * 15);

    mock().state.status = status({ today_secs: 3600, target_minutes: 90 });
    await vi.advanceTimersByTimeAsync(1000);
    expect(container.querySelector('.time').textContent).toBe('1:00:00 / 90 min');
    expect(Number(arc.getAttribute('stroke-dashoffset'))).toBeCloseTo(2 * Math.PI * 15 * (1 - 60 / 90));

    mock().fail('session_status', 'gone', { once: true });
    await vi.advanceTimersByTimeAsync(1000);
    expect(container.querySelector('.time').textContent).toBe('1:00:00 / 90 min');

    mock().state.status = null;
    await vi.advanceTimersByTimeAsync(1000);
    expect(container.querySelector('.pill')).toBeNull();
    expect(document.body.style.background).toBe('transparent');

    const polls = mock().callsOf('session_status').length;
    unmount();
    await vi.advanceTimersByTimeAsync(5000);
    expect(mock().callsOf('session_status')).toHaveLength(polls);
  });

  it.each([
    [false, 'Pause', true],
    [true, 'Resume', false],
  ])('paused %s: the button reads %s and sends the opposite', async (paused, label, sent) => {
    mock().state.status = status({ paused });
    const { getByRole } = render(TimerView);
    await vi.advanceTimersByTimeAsync(0);
    getByRole('button', { name: label }).click();
    getByRole('button', { name: 'End session' }).click();
    expect(mock().callsOf('session_pause')).toEqual([{ paused: sent }]);
    expect(mock().callsOf('session_request_end')).toEqual([{}]);
  });

  it('marks only the pill and its text block as the drag handle', async () => {
    mock().state.status = status({});
    const { container } = render(TimerView);
    await vi.advanceTimersByTimeAsync(0);
    const marked = [...container.querySelectorAll('[data-quellmark-drag-region]')].map((e) => e.className.split(' ')[0]);
    expect(marked).toEqual(['pill', 'text']);
  });

  it('big: the clock, the bar with today against the target, and the pause, without buttons', async () => {
    mock().state.status = status({ today_secs: 2700, target_minutes: 90, paused: true });
    const { container } = render(TimerView, { big: true });
    await vi.advanceTimersByTimeAsync(0);
    expect(container.querySelector('.clock').textContent).toBe('45:00');
    expect(container.querySelector('.clock').classList.contains('paused')).toBe(true);
    expect([...container.querySelectorAll('.line')].map((e) => e.textContent)).toEqual([
      'Thesis · Studying',
      '45 of 90 min today',
      'Paused',
    ]);
    expect(container.querySelector('.fill').style.width).toBe('50%');
    expect(container.querySelectorAll('button')).toHaveLength(0);
  });

  it('big without a target has no bar', async () => {
    mock().state.status = status({ today_secs: 60, target_minutes: 0 });
    const { container } = render(TimerView, { big: true });
    await vi.advanceTimersByTimeAsync(0);
    expect(container.querySelector('.bar')).toBeNull();
  });
});

describe('ScreenView', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it.each([
    ['blank', false],
    ['timer', true],
    ['leave', true],
  ])('others %s: the big timer %s', async (others, shown) => {
    const { default: ScreenView } = await import('../../src/views/ScreenView.svelte');
    mock().state.status = status({ today_secs: 90 });
    mock().state.config.screens.others = others;
    const held = mock().hold('get_config');
    const { container } = render(ScreenView);
    await vi.advanceTimersByTimeAsync(1000);
    expect(container.querySelector('.big')).toBeNull();
    held.resolve(mock().state.config);
    await vi.advanceTimersByTimeAsync(1000);
    expect(container.querySelector('.big') !== null).toBe(shown);
    expect(document.body.style.background).toBe('rgb(14, 13, 12)');
  });
});
