// What the page of one kind of work derives from the configuration, the session status and the clock.
import { blockApplies, parseHHMM, runningMinutesLeft } from '../../lib/helpers.js';

/**
 * @typedef {import('../../lib/models.js').AppRef} AppRef
 * @typedef {import('../../lib/models.js').Block} Block
 * @typedef {import('../../lib/models.js').Desk} Desk
 * @typedef {import('../../lib/models.js').Mode} Mode
 * @typedef {import('../../lib/models.js').SessionStatus} SessionStatus
 * @typedef {import('../../lib/models.js').WeekDay} WeekDay
 */

/**
 * Every block of the kind, on whatever days it applies, by start; equal starts keep their configuration order.
 * @param {Block[] | undefined} blocks
 * @param {Mode} mode
 * @returns {Block[]}
 */
export function kindBlocks(blocks, mode) {
  return (Array.isArray(blocks) ? blocks : [])
    .map((b, i) => ({ b, i }))
    .filter(({ b }) => b?.kind === mode)
    .sort((x, y) => parseHHMM(x.b) - parseHHMM(y.b) || x.i - y.i)
    .map(({ b }) => b);
}

/**
 * The minutes of the blocks planned today.
 * @param {Block[]} blocks
 * @param {Date} now
 */
export function plannedMinutes(blocks, now) {
  return blocks.filter((b) => blockApplies(b, now)).reduce((sum, b) => sum + (Number(b.minutes) || 0), 0);
}

/**
 * A block card's line: whether it runs now, is not planned today, is done, is under way by the clock, or waits.
 * `doneMinutes` are the minutes focused today under the block's name.
 * @param {Block} block
 * @param {{ status: SessionStatus | null, now: Date, doneMinutes: number }} at
 */
export function blockLine(block, { status, now, doneMinutes }) {
  if (status && status.block != null && status.block === block.id) {
    const left = runningMinutesLeft(block, status.block_ends, now.getTime() / 1000);
    return `running · ${left} min left`;
  }
  if (!blockApplies(block, now)) return `${block.minutes} min · at ${block.start} · not today`;
  if (doneMinutes >= block.minutes) return 'done today';
  const start = parseHHMM(block);
  const minute = now.getHours() * 60 + now.getMinutes();
  if (start <= minute && minute < start + block.minutes) return `${start + block.minutes - minute} min left today`;
  return `${block.minutes} min · at ${block.start}`;
}

// The role lists whose applications stay open during a session of each mode, in order.
function openRoles(mode, notesMethod) {
  if (mode === 'building') return ['editor', 'browser'];
  if (mode === 'planning') return ['notes', 'browser', 'ai'];
  if (mode === 'studying') return notesMethod === 'typed' || notesMethod === 'voice' ? ['reader', 'notes'] : ['reader'];
  return [];
}

const ROLES = ['editor', 'browser', 'notes', 'reader', 'ai'];

function firstOfEachKey(lists) {
  const seen = new Set();
  const out = [];
  for (const list of lists) {
    for (const app of Array.isArray(list) ? list : []) {
      if (!app || seen.has(app.key)) continue;
      seen.add(app.key);
      out.push(app);
    }
  }
  return out;
}

/**
 * The applications that stay open while a session of the mode runs: its roles, then the always-allowed ones.
 * @param {Desk | undefined} desk
 * @param {Mode} mode
 * @returns {AppRef[]}
 */
export function openApps(desk, mode) {
  const roles = desk?.roles ?? {};
  return firstOfEachKey([...openRoles(mode, desk?.notes_method).map((r) => roles[r]), desk?.always_allowed]);
}

/**
 * The role applications hidden while a session of the mode runs: every role's apps that are not open.
 * @param {Desk | undefined} desk
 * @param {Mode} mode
 * @returns {AppRef[]}
 */
export function hiddenApps(desk, mode) {
  const open = new Set(openApps(desk, mode).map((a) => a.key));
  const roles = desk?.roles ?? {};
  return firstOfEachKey(ROLES.map((r) => roles[r])).filter((a) => !open.has(a.key));
}

/**
 * The week chart's full height in minutes: at least 30, else the largest minutes or target of the week.
 * @param {WeekDay[]} week
 */
export function weekScale(week) {
  return week.reduce((max, d) => Math.max(max, Number(d.minutes) || 0, Number(d.target) || 0), 30);
}

/**
 * A week bar's height in per cent: a stub of 4 % marks a past or current day, a future day has none.
 * @param {WeekDay} day
 * @param {number} scale
 */
export function weekBarHeight(day, scale) {
  const h = ((Number(day.minutes) || 0) / scale) * 100;
  return Math.max(day.future ? 0 : 4, h);
}

/** A running session's clock: whole minutes (not capped at an hour), a colon and two-digit seconds. */
export function sessionClock(secs) {
  const s = Math.max(0, Math.floor(Number(secs) || 0));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

/** "day" for exactly one, else "days". */
export function days(n) {
  return n === 1 ? 'day' : 'days';
}
