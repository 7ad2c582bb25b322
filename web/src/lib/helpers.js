// Pure helpers shared by the views. Dates are the machine's local time; weekdays count Monday 0 to Sunday 6, as in
// the configuration's `days` lists. "Halves up" means a value exactly between two whole numbers goes to the greater.
import { now } from './clock.js';
import { modeLabel } from './tables.js';

/**
 * @typedef {import('./models.js').Block} Block
 * @typedef {import('./models.js').Card} Card
 * @typedef {import('./models.js').PartnerStatus} PartnerStatus
 */

const pad2 = (n) => String(n).padStart(2, '0');
const roundHalfUp = (x) => Math.floor(x + 0.5);

/** The local calendar date as "YYYY-MM-DD": the form of every day the page sends or compares. */
export function dayKey(date) {
  return `${date.getFullYear()}-${pad2(date.getMonth() + 1)}-${pad2(date.getDate())}`;
}

/** Monday 0 to Sunday 6. */
export function weekday(date) {
  return (date.getDay() + 6) % 7;
}

// Leading digits of a piece; a piece that does not begin with a number counts as 0.
function leadingNumber(piece) {
  const n = parseInt(piece, 10);
  return Number.isFinite(n) ? n : 0;
}

/**
 * A block's `start` as minutes after local midnight, 0..1439. Read like the native side reads it, so the page
 * places a block where the session logic expects it: a start without a colon is a whole hour, and a negative
 * piece counts as 0.
 * @param {Pick<Block, 'start'> | null | undefined} block
 */
export function parseHHMM(block) {
  const text = typeof block?.start === 'string' ? block.start : '';
  const pieces = text.split(':');
  const hours = Math.min(23, Math.max(0, leadingNumber(pieces[0])));
  const minutes = Math.min(59, Math.max(0, pieces.length > 1 ? leadingNumber(pieces[1]) : 0));
  return Math.min(1439, hours * 60 + minutes);
}

/** Minutes after midnight as "HH:MM", rounded halves up and kept inside the day (never "24:00"). */
export function formatHHMM(minutes) {
  let m = roundHalfUp(Number(minutes));
  if (!Number.isFinite(m)) m = 0;
  m = Math.min(1439, Math.max(0, m));
  return `${pad2(Math.floor(m / 60))}:${pad2(m % 60)}`;
}

/**
 * Why a typed start is no time of day, or null when it is one: one or two digits of hours 00 to 23, a colon and two
 * digits of minutes 00 to 59 ("7:05", "23:59"). The reason is shown beside the field, so it names what to change.
 * @param {unknown} text
 */
export function startProblem(text) {
  if (typeof text !== 'string' || text === '') return 'Type a start time, such as 09:30.';
  if (text.trim() !== text) return 'Take out the space before or after the time.';
  if (/[ap]\.?m\.?$/i.test(text.trim())) return 'Use the 24-hour clock without am or pm, such as 20:00.';
  const shape = /^(\d{1,2}):(\d{2})$/.exec(text);
  if (!shape) {
    if (/\p{Nd}/u.test(text.replace(/[0-9]/g, ''))) return 'Type the time with the digits 0 to 9, such as 09:30.';
    return 'Type hours, a colon and two digits of minutes, such as 09:30.';
  }
  const [hours, minutes] = [Number(shape[1]) <= 23, Number(shape[2]) <= 59];
  if (!hours && !minutes) return 'Hours go from 00 to 23, minutes from 00 to 59.';
  if (!hours) return 'Hours go from 00 to 23.';
  if (!minutes) return 'Minutes go from 00 to 59.';
  return null;
}

/**
 * Whether a typed start is a time of day as the forms take it (see `startProblem`).
 * @param {unknown} text
 */
export function isHHMM(text) {
  return startProblem(text) === null;
}

/**
 * A typed time moved `by` five-minute marks (the time fields' step), round the clock: "07:03" goes up to "07:05" and
 * down to "07:00", "23:55" up to "00:00". Null when the text is no time of day: an impossible one ("25:99") is left for
 * the user to mend, not stepped from a time it does not say.
 * @param {string} text
 * @param {number} by
 */
export function stepHHMM(text, by) {
  if (!isHHMM(text)) return null;
  const at = parseHHMM({ start: text });
  const mark = by > 0 ? Math.floor(at / 5) + by : Math.ceil(at / 5) + by;
  return formatHHMM((((mark * 5) % 1440) + 1440) % 1440);
}

/**
 * Whether a block is planned on a local date: skipped days never; one-off blocks on their date; else by weekday.
 * @param {Block} block
 * @param {Date} date
 */
export function blockApplies(block, date) {
  const key = dayKey(date);
  const skip = Array.isArray(block?.skip) ? block.skip : [];
  if (skip.includes(key)) return false;
  const days = Array.isArray(block?.days) ? block.days : [];
  if (days.length === 0) return block?.date === key;
  return days.includes(weekday(date));
}

/**
 * The blocks planned on a date, by start; blocks with the same start keep their configuration order. The result
 * holds the configuration's own block objects, so a view that edits one edits the configuration.
 * @param {Block[]} blocks
 * @param {Date} date
 * @returns {Block[]}
 */
export function blocksForDay(blocks, date) {
  return (Array.isArray(blocks) ? blocks : [])
    .filter((b) => blockApplies(b, date))
    .map((b, i) => ({ b, i, start: parseHHMM(b) }))
    .sort((x, y) => x.start - y.start || x.i - y.i)
    .map((x) => x.b);
}

// A block's days as a reader hears them, in the page's own language: "every day", "on Monday, Wednesday", or a one-off
// block's date, "on Wednesday 4 March".
function blockDays(block) {
  const days = Array.isArray(block?.days) ? [...new Set(block.days)].sort((a, b) => a - b) : [];
  // 1 January 2024 was a Monday: day d of the week falls on the (d + 1)th.
  const dayName = (d) => new Date(2024, 0, 1 + d).toLocaleDateString('en-GB', { weekday: 'long' });
  if (days.length === 7) return 'every day';
  if (days.length > 0) return `on ${days.map(dayName).join(', ')}`;
  const [y, m, d] = String(block?.date ?? '').split('-').map(Number);
  if (!y || !m || !d) return 'once';
  return `on ${new Date(y, m - 1, d).toLocaleDateString('en-GB', { weekday: 'long', day: 'numeric', month: 'long' })}`;
}

/**
 * A block as a screen reader names it among the blocks `shown` with it: its name, and where another of them sounds
 * alike (the same name, whatever its case and outer blanks) its start time too ("German at 10:15"), then its days
 * where the start is the same as well, and last its place among those still alike: a list of controls read out of
 * context must tell each apart.
 * @param {Block} block
 * @param {Block[]} shown
 */
export function blockCalled(block, shown) {
  const name = String(block?.name ?? '');
  const key = (b) => String(b?.name ?? '').trim().toLowerCase();
  const at = (b) => formatHHMM(parseHHMM(b));
  let alike = shown.filter((b) => key(b) === key(block));
  if (alike.length < 2) return name;
  let called = `${name.trim()} at ${at(block)}`;
  alike = alike.filter((b) => at(b) === at(block));
  if (alike.length < 2) return called;
  called += ` ${blockDays(block)}`;
  alike = alike.filter((b) => blockDays(b) === blockDays(block));
  return alike.length < 2 ? called : `${called}, ${alike.indexOf(block) + 1} of ${alike.length}`;
}

/**
 * The whole minutes left of a block's running session at `nowSecs` (UNIX seconds), rounded up: none past its end
 * (`ends`, null for none), and never more than the block's length, since a view's clock may lag a few seconds behind
 * the fresh end of a block just started.
 * @param {Block} block
 * @param {number | null | undefined} ends
 * @param {number} nowSecs
 */
export function runningMinutesLeft(block, ends, nowSecs) {
  const left = Math.max(0, Math.ceil(((Number(ends) || 0) - nowSecs) / 60));
  return Math.min(left, Math.max(0, Number(block?.minutes) || 0));
}

function splitMinutes(n) {
  let m = roundHalfUp(Number(n));
  if (!Number.isFinite(m)) m = 0;
  return { m, h: Math.floor(m / 60), rest: m % 60 };
}

/** "45 min", "1 h", "2 h 5 min". */
export function formatMinutes(n) {
  const { m, h, rest } = splitMinutes(n);
  if (m < 60) return `${m} min`;
  return rest === 0 ? `${h} h` : `${h} h ${rest} min`;
}

/** "30 min", "1 h 01", "2 h": the tight form for small spaces. */
export function formatMinutesTight(n) {
  const { m, h, rest } = splitMinutes(n);
  if (m < 60) return `${m} min`;
  return rest === 0 ? `${h} h` : `${h} h ${pad2(rest)}`;
}

/** A bar's fill in per cent: part of whole, at most 100, and empty when there is no whole to measure against. */
export function fillPercent(part, whole) {
  const p = Number(part) || 0;
  const w = Number(whole) || 0;
  return w > 0 ? Math.min(100, (p / w) * 100) : 0;
}

/**
 * Whole minutes since the partner's session started, never below 0; null without a start, or with a start text
 * that is not a date-time (a count made of it would be meaningless).
 * @param {PartnerStatus | null | undefined} partner
 * @param {number} nowMs
 */
export function minutesSinceStart(partner, nowMs) {
  const started = partner?.active?.started_at;
  if (started === undefined || started === null || started === '') return null;
  const at = Date.parse(String(started));
  if (!Number.isFinite(at)) return null;
  return Math.max(0, Math.floor((nowMs - at) / 60000));
}

/**
 * The name of the project the partner is in a session on, as text; empty when none or not shared.
 * @param {PartnerStatus | null | undefined} partner
 */
export const partnerProject = (partner) => (partner?.active?.project ? String(partner.active.project) : '');

/**
 * The partner's long status line: "Thesis · 25 min in", "Focusing", "Not focusing right now".
 * @param {PartnerStatus | null | undefined} partner
 * @param {number} [nowMs]
 */
export function partnerStatusLine(partner, nowMs = now().getTime()) {
  const active = partner?.active;
  if (!active) return 'Not focusing right now';
  if (!active.mode) return 'Focusing';
  const parts = [partnerProject(partner) || modeLabel(active.mode)];
  const n = minutesSinceStart(partner, nowMs);
  if (n !== null) parts.push(`${n} min in`);
  return parts.join(' · ');
}

/**
 * The partner's short line: "studying · 25m", "40m today", "not focusing".
 * @param {PartnerStatus | null | undefined} partner
 * @param {number} [nowMs]
 */
export function partnerShortLine(partner, nowMs = now().getTime()) {
  const active = partner?.active;
  if (!active) {
    const today = partner?.today_min;
    return today === null || today === undefined ? 'not focusing' : `${today}m today`;
  }
  const parts = [];
  const mode = active.mode === null || active.mode === undefined ? 'focusing' : String(active.mode);
  if (mode !== '') parts.push(mode);
  const n = minutesSinceStart(partner, nowMs);
  if (n !== null) parts.push(`${n}m`);
  return parts.join(' · ');
}

/**
 * Title and line of a distraction card.
 * @param {Card} card
 */
export function distractionCardText(card) {
  const minutes = card?.minutes;
  const title = `${minutes} minute${minutes === 1 ? '' : 's'} on ${card?.label} today`;
  let line = 'Is this the plan?';
  if (card?.total_minutes > minutes) line += ` That's ${card.total_minutes} minutes of distractions today.`;
  return { title, line };
}

/** The first character of a name, upper-cased, for a letter avatar; a character outside the basic plane stays whole. */
export function initial(name) {
  const first = [...String(name ?? '')][0];
  return first ? first.toUpperCase() : '';
}

/**
 * A partner's first name: the name up to its first space; `fallback` when that is empty.
 * @param {{ name?: unknown } | null | undefined} partner A partner or a request: anything with a name.
 * @param {string} [fallback]
 */
export function firstName(partner, fallback = 'Partner') {
  const name = typeof partner?.name === 'string' ? partner.name : '';
  return name.split(' ')[0] || fallback;
}
