// The first-run flow's rules: which steps it has, the day rows it plans, the apps it suggests, and how its answers
// go into the configuration at the finish.
import { now } from '../../lib/clock.js';
import { formatHHMM, isHHMM, parseHHMM } from '../../lib/helpers.js';
import { kindOptions } from '../../lib/tables.js';

/**
 * @typedef {import('../../lib/models.js').AppRef} AppRef
 * @typedef {import('../../lib/models.js').BlockKind} BlockKind
 * @typedef {import('../../lib/models.js').Config} Config
 * @typedef {import('../../lib/models.js').WatchSettings} WatchSettings
 */

/**
 * One block of the normal day the flow plans; it becomes a block of every day at the finish.
 * @typedef {object} DayRow
 * @property {BlockKind} kind
 * @property {string} name
 * @property {string} start
 * @property {number} minutes
 */

/** The aims a user can pick, in display order. */
export const aimOptions = Object.freeze([
  { id: 'studying', title: 'Studying', blurb: 'Exams, courses, reading' },
  { id: 'building', title: 'Building', blurb: 'Code, design, making things' },
  { id: 'planning', title: 'Planning & writing', blurb: 'Notes, docs, thinking' },
  { id: 'wasted', title: 'Less wasted time', blurb: 'YouTube, socials, the rabbit holes' },
]);

/** The example shown in a day row's name field, per block kind. */
export const nameExamples = Object.freeze({
  studying: 'e.g. JAMB, German',
  building: 'e.g. my app',
  planning: 'e.g. the week ahead',
  offline: 'e.g. a run, the gym',
});

/** The roles whose applications each kind of work needs. */
export const rolesPerKind = Object.freeze({
  building: ['editor', 'browser'],
  studying: ['reader', 'notes'],
  planning: ['notes', 'browser', 'ai'],
});

/** The application names that count as each role's; the row order is also the order a role is looked up in. */
export const roleAppNames = Object.freeze({
  editor: ['Visual Studio Code', 'Code', 'Cursor', 'Zed', 'Sublime Text', 'WebStorm', 'PyCharm', 'IntelliJ IDEA', 'Xcode', 'Android Studio', 'Figma'],
  browser: ['Google Chrome', 'Chrome', 'Firefox', 'Microsoft Edge', 'msedge', 'Safari', 'Brave Browser', 'brave', 'Arc', 'Opera'],
  notes: ['Obsidian', 'Notion', 'OneNote', 'ONENOTE', 'Notes', 'Bear', 'Microsoft Word', 'WINWORD', 'Pages', 'Evernote', 'Craft', 'Logseq'],
  reader: ['Preview', 'Adobe Acrobat Reader', 'Acrobat', 'AcroRd32', 'SumatraPDF', 'Books', 'Kindle', 'Skim', 'PDF Expert'],
  ai: ['Claude', 'ChatGPT', 'Perplexity'],
  always: ['1Password', 'Bitwarden', 'Passwords', 'Calculator', 'calc', 'Spotify', 'Music', 'WhatsApp'],
});

const lower = (s) => String(s ?? '').toLowerCase();

/** The picked aims that are kinds of work, in pick order. */
export function workKinds(aims) {
  return aims.filter((a) => a !== 'wasted');
}

/** The flow's steps for the picked aims and the platform. */
export function stepList(aims, platform) {
  const steps = ['aims'];
  if (workKinds(aims).length > 0) steps.push('day', 'apps');
  if (aims.includes('wasted')) steps.push('watch');
  if (platform === 'macos') steps.push('permission');
  steps.push('ready');
  return steps;
}

/**
 * Whether a step lets the user continue. With no installed apps to pick from, the apps step lets the user go on
 * without any: a dead end would leave the app unusable.
 */
export function canContinue(step, { aims, rows, selected, watch, installed = [] }) {
  if (step === 'aims') return aims.length > 0;
  if (step === 'day') return rows.every((r) => isHHMM(r.start));
  if (step === 'apps') return selected.length > 0 || installed.length === 0;
  if (step === 'watch') return Array.isArray(watch?.categories) && watch.categories.length > 0;
  return true;
}

/**
 * The day rows on entering the day step: kept while their working kinds match the picked ones in order, else
 * planned afresh (the first an hour from 09:00, each next one half an hour, a quarter hour after the one before,
 * on the quarter hour), with the offline rows kept after them.
 */
export function dayRowsFor(rows, kinds) {
  const working = rows.filter((r) => r.kind !== 'offline');
  if (working.length === kinds.length && working.every((r, i) => r.kind === kinds[i])) return rows;
  let start = 540;
  const planned = kinds.map((kind, i) => {
    const minutes = i === 0 ? 60 : 30;
    const row = { kind, name: '', start: formatHHMM(start), minutes };
    start = Math.ceil((start + minutes + 15) / 15) * 15;
    return row;
  });
  return [...planned, ...rows.filter((r) => r.kind === 'offline')];
}

/** A row added by hand: an empty name, 17:00 (07:00 for offline), half an hour. */
export function newRow(kind) {
  return { kind, name: '', start: kind === 'offline' ? '07:00' : '17:00', minutes: 30 };
}

/** The minutes of focus a day: the rows that are not offline. */
export function focusTotal(rows) {
  return rows.filter((r) => r.kind !== 'offline').reduce((s, r) => s + (Number(r.minutes) || 0), 0);
}

/** The rows by start; rows with the same start keep their order. */
export function rowsByStart(rows) {
  return rows
    .map((r, i) => ({ r, i, s: parseHHMM(r) }))
    .sort((a, b) => a.s - b.s || a.i - b.i)
    .map((x) => x.r);
}

// The installed apps named in a role's row, in the row's order, each key once (also across the lists built so far).
function appsNamed(installed, names, taken) {
  const out = [];
  for (const name of names) {
    for (const app of installed) {
      if (lower(app.name) !== lower(name) || taken.has(app.key)) continue;
      taken.add(app.key);
      out.push(app);
    }
  }
  return out;
}

/**
 * The apps suggested for the picked kinds of work: the role apps of the needed roles, then the always-allowed
 * kind; the role apps and the password managers and calculators are selected. An app is offered once even where
 * two roles name it, since a page cannot show one app as two tiles.
 * @param {AppRef[]} installed
 * @param {string[]} kinds
 * @returns {{ shown: AppRef[], selected: AppRef[] }}
 */
export function suggestApps(installed, kinds) {
  const roles = [];
  for (const kind of kinds) for (const role of rolesPerKind[kind] ?? []) if (!roles.includes(role)) roles.push(role);
  const taken = new Set();
  const roleApps = roles.flatMap((role) => appsNamed(installed, roleAppNames[role], taken));
  const always = appsNamed(installed, roleAppNames.always, taken);
  return {
    shown: [...roleApps, ...always],
    selected: [...roleApps, ...always.filter((a) => /password|bitwarden|calc/i.test(a.name))],
  };
}

/**
 * The first role whose names hold the app's name, ignoring case; null for an app no role names.
 * @param {AppRef} app
 */
export function roleOf(app) {
  for (const [role, names] of Object.entries(roleAppNames)) {
    if (names.some((n) => lower(n) === lower(app.name))) return role;
  }
  return null;
}

const EVERY_DAY = [0, 1, 2, 3, 4, 5, 6];

/**
 * Writes the flow's answers into the configuration, in place.
 * @param {Config} config
 * @param {{ aims: string[], rows: DayRow[], selected: AppRef[], watch: WatchSettings }} answers
 * @param {number} [nowMs]
 */
export function finishInto(config, { aims, rows, selected, watch }, nowMs = now().getTime()) {
  const roles = { editor: [], browser: [], notes: [], reader: [], ai: [] };
  const always = [];
  for (const app of selected) {
    const role = roleOf(app);
    if (role && role !== 'always') roles[role].push(app);
    else always.push(app);
  }
  config.desk = config.desk ?? /** @type {import('../../lib/models.js').Desk} */ ({});
  config.desk.roles = roles;
  if (workKinds(aims).includes('studying') && roles.notes.length === 0) config.desk.notes_method = 'paper';
  config.desk.always_allowed = always;
  config.watch = { ...watch, sites: { ...(watch.sites ?? {}) }, enabled: aims.includes('wasted') };
  const stamp = nowMs.toString(36);
  const label = (kind) => kindOptions.find((k) => k.id === kind)?.label ?? kind;
  const added = rows.map((row, i) => ({
    id: `b${stamp}${i}`,
    name: row.name.trim() || label(row.kind),
    kind: row.kind,
    // The day step let only times of day through; stored with two-digit hours, as the editor stores them.
    start: formatHHMM(parseHHMM(row)),
    minutes: row.minutes,
    days: [...EVERY_DAY],
    date: null,
    nudge: false,
  }));
  config.blocks = [...added, ...(Array.isArray(config.blocks) ? config.blocks : [])];
  config.blocks_seeded = true;
  config.onboarded = true;
}

/**
 * The watch settings the flow edits: the configuration's own, with shopping among the categories.
 * @param {WatchSettings | undefined} watch
 * @returns {WatchSettings}
 */
export function watchCopy(watch) {
  const categories = [];
  for (const c of [...(Array.isArray(watch?.categories) ? watch.categories : []), 'shopping']) {
    if (!categories.includes(c)) categories.push(c);
  }
  // Typed as whole settings: a configuration always carries them.
  return /** @type {WatchSettings} */ ({ ...(watch ?? {}), sites: { ...(watch?.sites ?? {}) }, categories });
}
