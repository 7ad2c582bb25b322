import { render, screen } from '@testing-library/svelte';
import { describe, expect, it } from 'vitest';
import HistoryView from '../../src/views/history/HistoryView.svelte';
import { historyTotals } from '../../src/views/history/historyModel.js';

const mock = () => globalThis.__quellmarkMock.current;

const LABELS = ['Wed', 'Thu', 'Fri', 'Sat', 'Sun', 'Mon', 'Tue'];
function week(days = {}, over = {}) {
  return {
    days: LABELS.map((label, i) => ({
      date: `2026-03-${String(4 + i).padStart(2, '0')}`,
      label,
      focused: {},
      distracted: {},
      by_kind: {},
      target: 0,
      target_met: false,
      ...(days[i] ?? {}),
    })),
    streak: 0,
    notes: {},
    ...over,
  };
}

describe('the week in numbers', () => {
  it('an empty week scales to 30 and has nothing by block', () => {
    const t = historyTotals(week());
    expect(t.scale).toBe(30);
    expect(t.weekFocused).toBe(0);
    expect(t.byBlock).toEqual([]);
    expect(t.byKind.map((k) => k.minutes)).toEqual([0, 0, 0]);
  });

  it('orders blocks by their sums, ties in the order the names first appear', () => {
    const t = historyTotals(
      week({
        0: { focused: { Thesis: 30, Gym: 0 } },
        1: { focused: { German: 50, Site: 20 } },
        2: { focused: { Site: 30, Thesis: 20, Extra: 5 }, target: 200, distracted: { YouTube: 7 } },
        6: { distracted: { Reddit: 3, 'x.com': 1 } },
      }),
    );
    expect(t.byBlock).toEqual([
      { name: 'Thesis', minutes: 50 },
      { name: 'German', minutes: 50 },
      { name: 'Site', minutes: 50 },
      { name: 'Extra', minutes: 5 },
    ]);
    expect(t.scale).toBe(200);
    expect(t.weekFocused).toBe(155);
    expect(t.weekDistracted).toBe(11);
  });
});

describe('HistoryView', () => {
  it('shows Loading… until the answer, and keeps it when the call fails', async () => {
    mock().fail('history_week', 'broken');
    render(HistoryView, { config: { blocks: [] } });
    await Promise.resolve();
    expect(screen.getByText('Loading…')).toBeInTheDocument();
    expect(mock().callsOf('history_week')).toHaveLength(1);
  });

  it('draws an empty week', async () => {
    mock().answer('history_week', week());
    render(HistoryView, { config: { blocks: [] } });
    expect(await screen.findByText('Nothing focused this week yet.')).toBeInTheDocument();
    expect(screen.getAllByText('–')).toHaveLength(7 + 3);
    expect(document.querySelectorAll('.target')).toHaveLength(0);
    expect(screen.queryByText('Where you left off')).toBeNull();
  });

  it.each([
    [0, 'days in a row'],
    [1, 'day in a row'],
    [2, 'days in a row'],
  ])('a streak of %i reads "%s"', async (streak, unit) => {
    mock().answer('history_week', week({}, { streak }));
    render(HistoryView, { config: { blocks: [] } });
    expect(await screen.findByText(unit)).toBeInTheDocument();
  });

  it('counts the oldest day and today in the week\'s focused total', async () => {
    mock().answer('history_week', week({ 0: { focused: { Site: 30 } }, 6: { focused: { Thesis: 20, Site: 5 } } }));
    render(HistoryView, { config: { blocks: [] } });
    const focused = (await screen.findByText('Focused')).closest('.card');
    expect(focused.querySelector('.big')).toHaveTextContent('55 min');
  });

  it('draws a full day: stacked kinds, the target line, the tooltip, block icons and notes', async () => {
    mock().answer(
      'history_week',
      week(
        { 6: { focused: { Thesis: 60, Site: 45 }, by_kind: { studying: 60, building: 45 }, target: 90, target_met: true } },
        { streak: 3, notes: { Site: 'fix the header' } },
      ),
    );
    render(HistoryView, { config: { blocks: [{ id: 'b', name: 'Site', kind: 'building', start: '9:00', minutes: 30 }] } });
    const today = (await screen.findByText('Tue')).closest('.day');
    expect(today).toHaveClass('met');
    expect(today.querySelector('.area').title).toBe('1 h 45 min of 1 h 30 min');
    expect(today.querySelectorAll('.seg')).toHaveLength(2);
    expect(today.querySelector('.target').style.bottom).toMatch(/^85\.7/);
    expect(screen.getByText('1 of the last 7 days')).toBeInTheDocument();
    expect(screen.getByText('fix the header')).toBeInTheDocument();
    const site = screen.getAllByText('Site').find((e) => e.closest('.line')?.querySelector('svg'));
    expect(site).toBeTruthy();
  });
});
