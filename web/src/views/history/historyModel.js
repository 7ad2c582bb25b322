// What the history page derives from the seven days that `history_week` answers.
import { kindOptions } from '../../lib/tables.js';

/**
 * @typedef {import('../../lib/models.js').Block} Block
 * @typedef {import('../../lib/models.js').History} History
 */

const sum = (obj) =>
  obj && typeof obj === 'object' ? Object.values(obj).reduce((s, v) => s + (Number(v) || 0), 0) : 0;

/** The chart colour of each working kind. */
export const kindColours = Object.freeze({ studying: 'var(--fg)', building: '#a8a49b', planning: '#5d5a54' });

/** The working kinds: the first three rows of the kind table. */
export const workKinds = kindOptions.slice(0, 3);

/**
 * Totals of the week: per-day focused minutes, the chart scale, the week's sums, by kind and by block.
 * @param {History | null} history
 */
export function historyTotals(history) {
  const list = Array.isArray(history?.days) ? history.days : [];
  const dayFocused = list.map((d) => sum(d.focused));
  const scale = list.reduce((m, d, i) => Math.max(m, dayFocused[i], Number(d.target) || 0), 30);
  const byKind = workKinds.map((k) => ({ ...k, minutes: list.reduce((s, d) => s + (Number(d.by_kind?.[k.id]) || 0), 0) }));
  // A Map keeps the order in which names first appear, which the stable sort keeps for equal sums.
  const perName = new Map();
  for (const d of list) {
    for (const [name, minutes] of Object.entries(d.focused ?? {})) {
      perName.set(name, (perName.get(name) ?? 0) + (Number(minutes) || 0));
    }
  }
  const byBlock = [...perName]
    .filter(([, minutes]) => minutes > 0)
    .map(([name, minutes]) => ({ name, minutes }))
    .sort((a, b) => b.minutes - a.minutes);
  return {
    days: list,
    dayFocused,
    scale,
    weekFocused: dayFocused.reduce((s, v) => s + v, 0),
    weekDistracted: list.reduce((s, d) => s + sum(d.distracted), 0),
    daysMet: list.filter((d) => d.target_met === true).length,
    byKind,
    byBlock,
  };
}

/**
 * The kind of the first configured block of that exact name, or null.
 * @param {Block[] | undefined} blocks
 * @param {string} name
 */
export function kindOfName(blocks, name) {
  const b = (Array.isArray(blocks) ? blocks : []).find((x) => x?.name === name);
  return b ? b.kind : null;
}
