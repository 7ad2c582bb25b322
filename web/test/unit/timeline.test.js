import { describe, expect, it } from 'vitest';
import {
  blockContent,
  blockState,
  boxRect,
  daySubLine,
  dragTo,
  hourSpan,
  minuteAtY,
  overlapColumns,
} from '../../src/lib/timeline.js';

const b = (start, minutes, over = {}) => ({ id: `${start}+${minutes}`, name: 'x', kind: 'studying', start, minutes, days: [0], ...over });

describe('the timeline layout', () => {
  it.each([
    ['no blocks', 7, 18, []],
    ['06:30', 6, 18, [b('06:30', 30)]],
    ['23:30 + 60', 7, 24, [b('23:30', 60)]],
    ['ending 19:00', 7, 18, [b('18:00', 60)]],
    ['ending 19:30', 7, 19, [b('18:30', 60)]],
  ])('%s: hour lines %d to %d', (_name, first, last, blocks) => {
    expect(hourSpan(blocks)).toEqual({ first, last });
  });

  it('places a box 2 px below its start, 30 px high at least', () => {
    expect(boxRect(b('09:00', 60), 7)).toEqual({ top: 90, height: 40 });
    expect(boxRect(b('07:00', 15), 7)).toEqual({ top: 2, height: 30 });
  });

  it.each([
    ['09:00/60, 09:30/60, 10:00/30', [b('09:00', 60), b('09:30', 60), b('10:00', 30)], [[0, 2], [1, 2], [0, 2]]],
    ['09:00/15 and 09:30/15 touch on screen', [b('09:00', 15), b('09:30', 15)], [[0, 2], [1, 2]]],
    ['09:00/15 and 09:41/15 do not', [b('09:00', 15), b('09:41', 15)], [[0, 1], [0, 1]]],
    ['three at once, then one alone', [b('09:00', 60), b('09:00', 60), b('09:15', 30), b('11:00', 30)], [[0, 3], [1, 3], [2, 3], [0, 1]]],
  ])('%s', (_name, blocks, expected) => {
    expect(overlapColumns(blocks).map((l) => [l.column, l.count])).toEqual(expected);
  });

  it('counts the blocks and the planned time, offline blocks too', () => {
    const day = new Date(2026, 11, 14);
    expect(daySubLine(day, [])).toMatch(/ · 0 blocks$/);
    expect(daySubLine(day, [b('09:00', 45)])).toMatch(/ · 1 block · 45 min$/);
    expect(daySubLine(day, [b('09:00', 90), b('12:00', 60, { kind: 'offline' })])).toMatch(/ · 2 blocks · 2 h 30$/);
  });
});

describe('dragging', () => {
  const press = (mode, start, minutes) => ({ mode, start, minutes, moved: false });
  it.each([
    ['move', 3, null],
    ['move', 4, { start: '09:00' }],
    ['move', 22, { start: '09:30' }],
    ['move', 33, { start: '09:45' }],
    ['move', 66, { start: '10:30' }],
    ['move', 1000, { start: '23:00' }],
    ['move', -1000, { start: '00:00' }],
    ['size', 3, null],
    ['size', 4, { minutes: 60 }],
    ['size', 22, { minutes: 90 }],
    ['size', 33, { minutes: 105 }],
    ['size', 1000, { minutes: 240 }],
    ['size', -1000, { minutes: 15 }],
  ])('%s of a 09:00 block of 60 min by %d px', (mode, dy, expected) => {
    expect(dragTo(press(mode, 540, 60), dy)).toEqual(expected);
  });

  it('a drag that came back within 4 px still moves', () => {
    expect(dragTo({ mode: 'move', start: 540, minutes: 60, moved: true }, 2)).toEqual({ start: '09:00' });
  });

  it.each([
    [0, 540],
    [10.2, 540],
    [10.7, 555],
    [-5, 525],
  ])('a double-click %d px below the 09:00 line proposes minute %d', (dy, minute) => {
    expect(minuteAtY(88 + dy, 7)).toBe(minute);
  });
});

describe('block states', () => {
  const work = b('10:00', 60, { id: 'w' });
  const off = b('10:00', 60, { id: 'o', kind: 'offline' });
  const running = { block: 'w', block_ends: 10_000 };
  it.each([
    ['working, yesterday', work, -1, 700, null, 'past', { text: '10:00', button: null }],
    ['working, tomorrow', work, 1, 700, null, 'later', { text: '10:00', button: null }],
    ['working, before', work, 0, 599, null, 'later', { text: '10:00', button: null }],
    ['working, inside, no session', work, 0, 620, null, 'now', { text: '40 min left', button: 'start' }],
    ['working, inside, other session', work, 0, 620, { block: null }, 'now', { text: '40 min left', button: null }],
    ['working, after', work, 0, 660, null, 'past', { text: '10:00', button: null }],
    ['working, running on another day', work, 1, 620, running, 'running', { lead: 'running · ', text: '2 min left', button: 'end' }],
    ['working, just started', work, 0, 600, { block: 'w', block_ends: 10_000 + 3600 }, 'running', { lead: 'running · ', text: '60 min left', button: 'end' }],
    ['offline, yesterday', off, -1, 0, null, 'past', { text: null, button: 'tick' }],
    ['offline, tomorrow', off, 1, 0, null, 'later', { text: '10:00', button: null }],
    ['offline, before', off, 0, 599, null, 'later', { text: '10:00', button: null }],
    ['offline, inside', off, 0, 600, null, 'now', { text: null, button: 'tick' }],
  ])('%s', (_name, block, offset, nowMinute, status, state, content) => {
    const context = { offset, nowMinute, status, done: [], nowSecs: 10_000 - 90 };
    expect(blockState(block, context)).toBe(state);
    expect(blockContent(block, state, context)).toEqual(content);
  });

  it('a ticked offline block is done, whatever the day', () => {
    const context = { offset: 1, nowMinute: 0, status: null, done: ['o'], nowSecs: 0 };
    expect(blockState(off, context)).toBe('done');
    expect(blockContent(off, 'done', context)).toEqual({ text: null, button: 'untick' });
  });
});
