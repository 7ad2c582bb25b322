// What the settings page derives: the screen rows from the shell's monitors, and the one-line lists of the watch.
import { categoryOptions } from '../../lib/tables.js';

/** @typedef {import('../../lib/models.js').Monitor} Monitor */

/**
 * One row per monitor: its name (or "Screen n"), its logical size, its shape, and whether it is a main screen: the
 * one with the largest logical area (the first of equals), and every monitor at its position, as mirrors are.
 * @param {Monitor[]} monitors
 */
export function screenRows(monitors) {
  const list = (Array.isArray(monitors) ? monitors : []).map((m) => {
    const scale = Number(m.scale_factor) > 0 ? Number(m.scale_factor) : 1;
    return { m, w: (Number(m.size?.width) || 0) / scale, h: (Number(m.size?.height) || 0) / scale };
  });
  let main = -1;
  list.forEach((x, i) => {
    if (main < 0 || x.w * x.h > list[main].w * list[main].h) main = i;
  });
  const at = (m) => [Number(m.position?.x) || 0, Number(m.position?.y) || 0].join();
  const mainAt = main >= 0 ? at(list[main].m) : null;
  return list.map(({ m, w, h }, i) => {
    const rw = Math.round(w);
    const rh = Math.round(h);
    const ratio = rw / rh;
    return {
      name: m.name || `Screen ${i + 1}`,
      size: `${rw} × ${rh}`,
      main: at(m) === mainAt,
      ratio: ratio > 2.2 ? 'Ultrawide' : ratio < 1 ? 'Portrait' : 'Standard',
    };
  });
}

/** The hint of "Other screens": how many more screens there are, or when the choice is used. */
export function otherScreensHint(rows) {
  const n = rows.length - 1;
  return n > 0 ? `${n} more screen${rows.length >= 3 ? 's' : ''} connected` : 'Used when a second screen is connected';
}

const categoryLabel = (id) => (id === 'fine' ? 'fine' : (categoryOptions.find((c) => c.id === id)?.label ?? id));

/**
 * The user's answers about sites, [host, answer] with the answer "fine" or the category's label, hosts in ascending
 * order as they are stored.
 * @param {Record<string, string> | undefined} sites
 * @returns {[string, string][]}
 */
export function answerRows(sites) {
  return Object.keys(sites ?? {})
    .sort()
    .map((host) => [host, categoryLabel(sites[host])]);
}

/**
 * Today's watched minutes, "label N min" joined by " · ".
 * @param {Record<string, number> | undefined} minutes
 */
export function todayLine(minutes) {
  return Object.entries(minutes ?? {})
    .map(([label, n]) => `${label} ${n} min`)
    .join(' · ');
}
