// The Today view's timeline: where blocks sit, how overlapping blocks share the lane, what state each block is in and
// how a drag changes a block. Pure functions of the blocks and the clock.
import { formatHHMM, formatMinutesTight, parseHHMM, runningMinutesLeft } from './helpers.js';

/**
 * @typedef {import('./models.js').Block} Block
 * @typedef {import('./models.js').SessionStatus} SessionStatus
 */

/**
 * What the timeline draws its blocks against: the shown day (`offset` days from today, `which` names it in texts),
 * the status, the ids ticked off that day, the minute of the day now and when the status was taken (UNIX seconds).
 * @typedef {object} DayContext
 * @property {number} offset
 * @property {string} which
 * @property {SessionStatus | null} status
 * @property {string[]} done
 * @property {number} nowMinute
 * @property {number} nowSecs
 */

export const HOUR_PX = 44;
// A block drawn at its minimum height covers this many minutes on screen, so boxes that touch count as overlapping.
const SHORTEST_ON_SCREEN = 41;
// A press must travel this far before it is a drag rather than a click.
const DRAG_THRESHOLD_PX = 4;

const lengthOf = (block) => Math.max(0, Number(block?.minutes) || 0);
const clamp = (x, lo, hi) => Math.min(hi, Math.max(lo, x));

/** To the nearest quarter hour, a half going up. */
export function round15(minutes) {
  return Math.floor(minutes / 15 + 0.5) * 15;
}

/**
 * The first and last hour lines: 07:00 to 18:00, widened to every block of the day.
 * @param {Block[]} blocks
 */
export function hourSpan(blocks) {
  let first = 7;
  let last = 18;
  for (const b of blocks) {
    const start = parseHHMM(b);
    first = Math.min(first, Math.floor(start / 60));
    last = Math.max(last, Math.ceil((start + lengthOf(b)) / 60) - 1);
  }
  return { first, last };
}

/** Pixels below the timeline's top of a minute of the day. */
export function minuteY(minute, firstHour) {
  return ((minute - firstHour * 60) * HOUR_PX) / 60;
}

/**
 * A block box's top and height: 2 px free above and below, never under 30 px.
 * @param {Block} block
 * @param {number} firstHour
 */
export function boxRect(block, firstHour) {
  return {
    top: minuteY(parseHHMM(block), firstHour) + 2,
    height: Math.max(30, (lengthOf(block) * HOUR_PX) / 60 - 4),
  };
}

/**
 * Columns for blocks that overlap, in the order given (by start): for each block {column, count}. A group runs
 * until a block starts at or after every end in it; each block takes the lowest column free at its start, and every
 * block of a group shares the group's column count.
 * @param {Block[]} blocks
 * @returns {{ column: number, count: number }[]}
 */
export function overlapColumns(blocks) {
  const out = [];
  let group = [];
  let groupEnd = -Infinity;
  const close = () => {
    const count = Math.max(0, ...group.map((g) => g.column)) + 1;
    for (const g of group) out[g.index] = { column: g.column, count };
  };
  blocks.forEach((block, index) => {
    const start = parseHHMM(block);
    const end = start + Math.max(lengthOf(block), SHORTEST_ON_SCREEN);
    if (group.length > 0 && start >= groupEnd) {
      close();
      group = [];
      groupEnd = -Infinity;
    }
    const taken = new Set(group.filter((g) => g.end > start).map((g) => g.column));
    let column = 0;
    while (taken.has(column)) column += 1;
    group.push({ index, column, end });
    groupEnd = Math.max(groupEnd, end);
  });
  if (group.length > 0) close();
  return out;
}

/**
 * done, running, past, later or now, for a block on the shown day (`offset` days from today).
 * @param {Block} block
 * @param {{ done?: string[], status?: SessionStatus | null, offset?: number, nowMinute?: number }} context
 */
export function blockState(block, { done = [], status = null, offset = 0, nowMinute = 0 }) {
  if (block.kind === 'offline' && done.includes(block.id)) return 'done';
  if (status && status.block !== null && status.block !== undefined && status.block === block.id) return 'running';
  if (offset < 0) return 'past';
  if (offset > 0) return 'later';
  const start = parseHHMM(block);
  if (nowMinute >= start + lengthOf(block)) return 'past';
  return nowMinute >= start ? 'now' : 'later';
}

/**
 * What a block's row ends with: {text, button}, either of them null, and for a running block the words before its
 * minutes (`lead`), which give way first where the row is short. Buttons: untick, tick, end, start.
 * `nowSecs` is the time at which the status was last taken.
 * @param {Block} block
 * @param {string} state
 * @param {{ status?: SessionStatus | null, nowMinute?: number, nowSecs?: number }} context
 */
export function blockContent(block, state, { status = null, nowMinute = 0, nowSecs = 0 }) {
  if (state === 'done') return { text: null, button: 'untick' };
  if (block.kind === 'offline' && state !== 'later') return { text: null, button: 'tick' };
  if (state === 'running') {
    const left = runningMinutesLeft(block, status?.block_ends, nowSecs);
    return { lead: 'running · ', text: `${left} min left`, button: 'end' };
  }
  if (state === 'now') {
    return { text: `${parseHHMM(block) + lengthOf(block) - nowMinute} min left`, button: status ? null : 'start' };
  }
  return { text: String(block.start ?? ''), button: null };
}

/**
 * The block's new start (mode "move") or length ("size") for a pointer `dy` px from the press, or null while the
 * press has not yet become a drag. A move never ends the block after midnight; a length stays within 15..240.
 */
export function dragTo(drag, dy) {
  if (!drag.moved && Math.abs(dy) < DRAG_THRESHOLD_PX) return null;
  const d = (dy * 60) / HOUR_PX;
  if (drag.mode === 'move') return { start: formatHHMM(clamp(round15(drag.start + d), 0, 1440 - drag.minutes)) };
  return { minutes: clamp(round15(drag.minutes + d), 15, 240) };
}

/** The start proposed for a double-click `y` px below the lane's top: the quarter hour the pointer is in. */
export function minuteAtY(y, firstHour) {
  return round15(firstHour * 60 + (y * 60) / HOUR_PX - 7);
}

/** "Today", "Tomorrow", "Yesterday", else the weekday. */
export function dayTitle(offset, date) {
  if (offset === 0) return 'Today';
  if (offset === 1) return 'Tomorrow';
  if (offset === -1) return 'Yesterday';
  return date.toLocaleDateString(undefined, { weekday: 'long' });
}

/**
 * The date, the number of blocks and, when there is any, the planned time (offline blocks included).
 * @param {Date} date
 * @param {Block[]} blocks
 */
export function daySubLine(date, blocks) {
  const n = blocks.length;
  const total = blocks.reduce((sum, b) => sum + lengthOf(b), 0);
  const when = date.toLocaleDateString(undefined, { weekday: 'long', day: 'numeric', month: 'long' });
  const line = `${when} · ${n} block${n === 1 ? '' : 's'}`;
  return total > 0 ? `${line} · ${formatMinutesTight(total)}` : line;
}

/** The local date `offset` days from `now`, at midnight. */
export function shownDate(now, offset) {
  return new Date(now.getFullYear(), now.getMonth(), now.getDate() + offset);
}
