import { describe, expect, it } from 'vitest';
import {
  blockApplies,
  blockCalled,
  blocksForDay,
  dayKey,
  distractionCardText,
  formatHHMM,
  formatMinutes,
  formatMinutesTight,
  minutesSinceStart,
  parseHHMM,
  partnerShortLine,
  partnerStatusLine,
  startProblem,
  stepHHMM,
} from '../../src/lib/helpers.js';
import { categoryOptions, kindOptions, modeOptions, toneOptions } from '../../src/lib/tables.js';

// Tests run in Europe/Berlin (vite.config.js), so local midnight and daylight-saving changes are real.
const local = (y, mo, d, h = 12, mi = 0, s = 0) => new Date(y, mo - 1, d, h, mi, s);

describe('dayKey', () => {
  it('runs in a zone with daylight-saving changes', () => {
    expect([local(2026, 1, 15).getTimezoneOffset(), local(2026, 7, 15).getTimezoneOffset()]).toEqual([-60, -120]);
  });

  it.each([
    [local(2026, 3, 7), '2026-03-07'],
    [local(2026, 1, 5), '2026-01-05'],
    [local(2026, 12, 31, 23, 59, 59), '2026-12-31'],
    [local(2027, 1, 1, 0, 0, 0), '2027-01-01'],
    // The night the clocks go forward: still the local date.
    [local(2026, 3, 29, 0, 30), '2026-03-29'],
    [local(2026, 3, 29, 23, 59, 59), '2026-03-29'],
  ])('%s -> %s', (date, key) => expect(dayKey(date)).toBe(key));
});

describe('parseHHMM and formatHHMM', () => {
  it.each([
    ['9:05', 545],
    ['09:05', 545],
    ['7:5', 425],
    ['24:00', 1380],
    ['25:70', 1439],
    ['ab:10', 10],
    ['09:3x', 543],
    ['9', 540], // no colon: a whole hour, as the native side reads it
    ['', 0],
    ['-3:10', 10], // a negative hour cannot place a block before midnight
  ])('parseHHMM(%j) = %i', (start, minutes) => expect(parseHHMM({ start })).toBe(minutes));

  it('reads a missing start as midnight', () => {
    expect(parseHHMM({})).toBe(0);
    expect(parseHHMM({ start: null })).toBe(0);
  });

  it.each([
    [545, '09:05'],
    [59.5, '01:00'],
    [59.4, '00:59'],
    [0, '00:00'],
    [-10, '00:00'],
    [1439, '23:59'],
    [1440, '23:59'],
    [1500, '23:59'],
    [NaN, '00:00'],
  ])('formatHHMM(%d) = %s', (minutes, text) => expect(formatHHMM(minutes)).toBe(text));
});

describe('startProblem and stepHHMM', () => {
  // What a typed start is told, by the reason's first words; null for a time of day.
  it.each([
    ['7:05', null],
    ['00:00', null],
    ['23:59', null],
    ['', 'Type a start time'],
    ['9:30 ', 'Take out the space'],
    [' 9:30', 'Take out the space'],
    ['08:00pm', 'Use the 24-hour clock'],
    ['8 a.m.', 'Use the 24-hour clock'],
    ['٠٨:٣٠', 'Type the time with the digits 0 to 9'],
    ['7', 'Type hours, a colon'],
    ['abc', 'Type hours, a colon'],
    ['-1:00', 'Type hours, a colon'],
    ['7:5', 'Type hours, a colon'],
    ['123:00', 'Type hours, a colon'],
    ['24:00', 'Hours go from 00 to 23.'],
    ['09:75', 'Minutes go from 00 to 59.'],
    ['99:99', 'Hours go from 00 to 23, minutes'],
  ])('startProblem(%j) begins %j', (text, reason) => {
    const got = startProblem(text);
    if (reason === null) expect(got).toBeNull();
    else expect(got?.startsWith(reason)).toBe(true);
  });

  it.each([
    ['07:03', 1, '07:05'],
    ['7:05', -1, '07:00'],
    ['23:55', 1, '00:00'],
    ['00:00', -1, '23:55'],
    ['25:99', 1, null],
    ['24:00', -1, null],
    ['7:5', 1, null],
  ])('stepHHMM(%j, %i) = %j', (text, by, next) => expect(stepHHMM(text, by)).toBe(next));
});

describe('blockApplies and blocksForDay', () => {
  // Monday 2026-03-02, the next Monday 2026-03-09.
  const mondays = { id: 'm', start: '9:00', days: [0], date: '2026-03-04', skip: ['2026-03-09'] };

  it.each([
    [mondays, local(2026, 3, 2), true],
    [mondays, local(2026, 3, 16), true],
    [mondays, local(2026, 3, 9), false], // skipped
    [mondays, local(2026, 3, 4), false], // its own date is not a Monday: days decide
    [{ id: 'o', days: [], date: '2026-03-04' }, local(2026, 3, 4), true],
    [{ id: 'o', days: [], date: '2026-03-04' }, local(2026, 3, 5), false],
    [{ id: 'o', days: [], date: '2026-03-04', skip: ['2026-03-04'] }, local(2026, 3, 4), false],
    [{ id: 'n', days: [], date: null }, local(2026, 3, 4), false],
    [{ id: 'n' }, local(2026, 3, 4), false],
    [{ id: 's', days: [6] }, local(2026, 3, 8), true], // Sunday is 6
    [{ id: 's', days: [6] }, local(2026, 3, 7), false],
  ])('%j on %s -> %s', (block, date, applies) => expect(blockApplies(block, date)).toBe(applies));

  it('keeps the planned blocks by start, ties in configuration order, as the same objects', () => {
    const blocks = [
      { id: 'late', start: '14:00', days: [0] },
      { id: 'a', start: '9:00', days: [0] },
      { id: 'other-day', start: '8:00', days: [1] },
      { id: 'b', start: '09:00', days: [0] },
      { id: 'early', start: '7:30', days: [], date: '2026-03-02' },
    ];
    const day = blocksForDay(blocks, local(2026, 3, 2));
    expect(day.map((b) => b.id)).toEqual(['early', 'a', 'b', 'late']);
    expect(day[1]).toBe(blocks[1]);
  });
});

describe('blockCalled', () => {
  const b = (name, start, days = [0, 1, 2, 3, 4], date = null) => ({ name, start, days, date });
  // Every block of the list as a reader hears it among the others.
  it.each([
    ['a name of its own', [b('German', '10:15'), b('Gym', '10:15')], ['German', 'Gym']],
    ['one name, two starts', [b('German', '10:15'), b('German', '9:00')], ['German at 10:15', 'German at 09:00']],
    ['names alike but for case and blanks', [b('German', '10:15'), b('german ', '12:00')], ['German at 10:15', 'german at 12:00']],
    [
      'one name and start, on different days',
      [b('German', '10:15', [0, 2]), b('German', '10:15', [1, 3]), b('German', '10:15', [], '2026-03-04')],
      ['German at 10:15 on Monday, Wednesday', 'German at 10:15 on Tuesday, Thursday', 'German at 10:15 on Wednesday 4 March'],
    ],
    [
      'every day against one day',
      [b('German', '10:15', [0, 1, 2, 3, 4, 5, 6]), b('german', '10:15', [6])],
      ['German at 10:15 every day', 'german at 10:15 on Sunday'],
    ],
    [
      'the same name, start and days',
      [b('German', '10:15', [0]), b('German', '10:15', [0])],
      ['German at 10:15 on Monday, 1 of 2', 'German at 10:15 on Monday, 2 of 2'],
    ],
  ])('%s', (_, blocks, called) => {
    expect(blocks.map((x) => blockCalled(x, blocks))).toEqual(called);
  });
});

describe('formatMinutes', () => {
  it.each([
    [0, '0 min', '0 min'],
    [45, '45 min', '45 min'],
    [59.4, '59 min', '59 min'],
    [59.5, '1 h', '1 h'],
    [60, '1 h', '1 h'],
    [61, '1 h 1 min', '1 h 01'],
    [65, '1 h 5 min', '1 h 05'],
    [90, '1 h 30 min', '1 h 30'],
    [120, '2 h', '2 h'],
    [125, '2 h 5 min', '2 h 05'],
    [130, '2 h 10 min', '2 h 10'],
    [180, '3 h', '3 h'],
  ])('%d -> %s / %s', (n, full, tight) => {
    expect(formatMinutes(n)).toBe(full);
    expect(formatMinutesTight(n)).toBe(tight);
  });
});

describe('partner lines', () => {
  const now = Date.parse('2026-03-07T10:30:00Z');
  const ago = (min) => new Date(now - min * 60000).toISOString();
  const active = (fields) => ({ active: { started_at: ago(25), ...fields }, today_min: 40 });

  it.each([
    [{ active: null, today_min: 40 }, 'Not focusing right now', '40m today'],
    [{ today_min: null }, 'Not focusing right now', 'not focusing'],
    [{}, 'Not focusing right now', 'not focusing'],
    [active({ project: 'Thesis', mode: 'building' }), 'Thesis · 25 min in', 'building · 25m'],
    [active({ project: '', mode: 'studying' }), 'Studying · 25 min in', 'studying · 25m'],
    [active({ mode: 'sketching' }), 'sketching · 25 min in', 'sketching · 25m'],
    [active({ project: 'Thesis', mode: null }), 'Focusing', 'focusing · 25m'],
    [active({ mode: '' }), 'Focusing', '25m'],
    [active({ mode: 'planning', started_at: null }), 'Planning', 'planning'],
    [active({ mode: 'planning', started_at: 'yesterday-ish' }), 'Planning', 'planning'],
    // A start in the future (clock skew) never counts down.
    [active({ mode: 'planning', started_at: ago(-5) }), 'Planning · 0 min in', 'planning · 0m'],
  ])('%j', (partner, long, short) => {
    expect(partnerStatusLine(partner, now)).toBe(long);
    expect(partnerShortLine(partner, now)).toBe(short);
  });

  it('counts whole minutes, rounded down', () => {
    expect(minutesSinceStart({ active: { started_at: new Date(now - 59_999).toISOString() } }, now)).toBe(0);
    expect(minutesSinceStart({ active: { started_at: ago(90) } }, now)).toBe(90);
    expect(minutesSinceStart({ active: {} }, now)).toBe(null);
  });
});

describe('distractionCardText', () => {
  it.each([
    [{ minutes: 1, total_minutes: 1, label: 'YouTube' }, '1 minute on YouTube today', 'Is this the plan?'],
    [
      { minutes: 2, total_minutes: 9, label: 'Reddit' },
      '2 minutes on Reddit today',
      "Is this the plan? That's 9 minutes of distractions today.",
    ],
    [{ minutes: 7, total_minutes: 7, label: 'x.com' }, '7 minutes on x.com today', 'Is this the plan?'],
    [{ minutes: 0, total_minutes: 0, label: 'Steam' }, '0 minutes on Steam today', 'Is this the plan?'],
  ])('%j', (card, title, line) => expect(distractionCardText(card)).toEqual({ title, line }));
});

describe('tables', () => {
  it('hold their rows in display order', () => {
    expect(modeOptions.map((m) => m.id)).toEqual(['building', 'planning', 'studying']);
    expect(kindOptions.map((k) => [k.id, k.label])).toEqual([
      ['studying', 'Studying'],
      ['building', 'Building'],
      ['planning', 'Planning'],
      ['offline', 'Offline'],
    ]);
    expect(categoryOptions.map((c) => c.id)).toEqual([
      'streaming', 'social', 'games', 'gambling', 'shopping', 'news', 'music', 'adult',
    ]);
    expect(categoryOptions.find((c) => c.id === 'gambling').label).toBe('Betting');
    expect(categoryOptions.find((c) => c.id === 'adult').examples).toBe('');
    expect(toneOptions.map((t) => [t.id, t.label])).toEqual([
      ['gentle', 'Nudge'],
      ['straight', 'Pop-up'],
      ['blunt', 'Block'],
    ]);
  });

  it('cannot be changed by a view', () => {
    expect(() => {
      modeOptions[0].label = 'x';
    }).toThrow();
  });
});
