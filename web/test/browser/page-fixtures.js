// The states the views are shown in for their screenshots: a working Tuesday morning, 10 March 2026, 09:40 in Berlin.
import { sessionStatus, signedInAccount } from '../fixtures.js';
const AT = Date.UTC(2026, 2, 10, 8, 40);
const secs = (ms) => Math.floor(ms / 1000);
const EVERY_DAY = [0, 1, 2, 3, 4, 5, 6];
const app = (name) => ({ name, key: name, path: `/Applications/${name}.app` });

function config(over = {}) {
  return {
    desk: {
      roles: {
        editor: [app('Visual Studio Code')],
        browser: [app('Google Chrome'), app('Safari')],
        notes: [app('Notes')],
        reader: [app('Preview')],
        ai: [app('ChatGPT')],
      },
      notes_method: 'paper',
      always_allowed: [app('Spotify')],
    },
    projects: [],
    arrange_windows: false,
    onboarded: true,
    watch: {
      enabled: false,
      categories: ['streaming', 'social', 'games', 'gambling', 'shopping', 'news', 'adult'],
      every_minutes: 15,
      tone: 'straight',
      sites: {},
    },
    screens: { floating_timer: true, others: 'timer', hide_dock: true },
    start_prompts: true,
    blocks: [
      { id: 'b-site', name: 'Site', kind: 'building', start: '09:00', minutes: 60, days: EVERY_DAY, date: null, skip: [] },
      { id: 'b-api', name: 'API', kind: 'building', start: '14:00', minutes: 90, days: EVERY_DAY, date: null, skip: [] },
      { id: 'b-port', name: 'Portfolio', kind: 'building', start: '18:00', minutes: 45, days: [0], date: null, skip: [] },
      { id: 'b-ger', name: 'German', kind: 'studying', start: '08:00', minutes: 45, days: EVERY_DAY, date: null, skip: [] },
    ],
    blocks_seeded: true,
    done: {},
    ...over,
  };
}

const account = signedInAccount;

const week = (rows) => rows.map(([label, minutes, target, future]) => ({ label, minutes, target, met: target > 0 && minutes >= target, future }));

const historyDay = (date, label, focused, byKind, target, distracted = {}) => ({
  date,
  label,
  focused,
  distracted,
  by_kind: byKind,
  target,
  target_met: target > 0 && Object.values(focused).reduce((a, b) => a + b, 0) >= target,
});

export const fixtures = {
  buildingLive: {
    view: 'KindView',
    at: AT,
    props: {
      config: config(),
      mode: 'building',
      status: {
        project: 'Site',
        mode: 'building',
        started: secs(AT) - 1525,
        today_secs: 3300,
        session_secs: 1525,
        total_secs: 1525,
        target_minutes: 60,
        paused: false,
        away: false,
        allowed_secs: 0,
        block: 'b-site',
        block_ends: secs(Date.UTC(2026, 2, 10, 9, 0)),
      },
    },
    answers: {
      kind_week: week([['M', 160, 150, false], ['T', 55, 150, false], ['W', 0, 150, true], ['T', 0, 150, true], ['F', 0, 150, true], ['S', 0, 0, true], ['S', 0, 0, true]]),
      day_summary: { focused_min: 95, target_min: 195, by_kind: { building: 55, planning: 0, studying: 40 }, by_name: { Site: 40, API: 15, German: 40 } },
    },
  },
  historyWeek: {
    view: 'HistoryView',
    at: AT,
    props: { config: config() },
    answers: {
      history_week: {
        days: [
          historyDay('2026-03-04', 'Wed', { Site: 60, German: 45 }, { building: 60, studying: 45 }, 105, { YouTube: 12 }),
          historyDay('2026-03-05', 'Thu', { Site: 30, German: 45 }, { building: 30, studying: 45 }, 105, { Reddit: 25 }),
          historyDay('2026-03-06', 'Fri', { API: 90, Site: 60, German: 45 }, { building: 150, studying: 45 }, 195),
          historyDay('2026-03-07', 'Sat', { 'Week plan': 30 }, { planning: 30 }, 30),
          historyDay('2026-03-08', 'Sun', {}, {}, 0, { YouTube: 40 }),
          historyDay('2026-03-09', 'Mon', { API: 90, Site: 60, German: 45, Portfolio: 45 }, { building: 195, studying: 45 }, 240),
          historyDay('2026-03-10', 'Tue', { German: 40, Site: 15 }, { building: 15, studying: 40 }, 195, { YouTube: 6 }),
        ],
        streak: 0,
        notes: { Site: 'header spacing on mobile', Thesis: 'chapter 3, the second example' },
      },
    },
  },
  partnerSignIn: {
    view: 'PartnerView',
    props: { account: account({ signed_in: false, email: null, name: null, username: null }), focused: 0, target: 0 },
  },
  partnerFind: {
    view: 'PartnerView',
    props: { account: account({ requests: [{ id: 'r1', name: 'Kim Park', username: 'kim' }] }), focused: 30, target: 90 },
    answers: { partner_find: { name: 'Ali Ben', username: 'ali' } },
  },
  partnerCard: {
    view: 'PartnerView',
    at: AT,
    props: {
      account: account({
        partner: {
          id: 'u2',
          name: 'Sam Lee',
          active: { mode: 'studying', project: 'Thesis', started_at: new Date(AT - 25 * 60000).toISOString() },
          today_min: 70,
          target_min: 120,
          together: 3,
          week: { me: [true, true, false, null, null, null, null], them: [true, true, true, null, null, null, null] },
        },
      }),
      focused: 30,
      target: 90,
    },
  },
  settings: {
    view: 'SettingsView',
    props: {
      config: config({ watch: { enabled: true, categories: ['streaming', 'social', 'music'], every_minutes: 15, tone: 'straight', sites: { 'news.ycombinator.com': 'fine', 'twitch.tv': 'streaming' } } }),
      platform: 'macos',
    },
    state: {
      account: account({ online: false }),
      watchUnsorted: [['odd.example.com', 12], ['puzzles.example.net', 4]],
      watchToday: { Reddit: 6, YouTube: 25 },
      accessibility: false,
      monitors: [
        { name: 'Built-in Retina Display', scale_factor: 2, position: { x: 0, y: 0 }, size: { width: 2880, height: 1800 } },
        { name: 'LG Ultrawide', scale_factor: 1, position: { x: 1440, y: 0 }, size: { width: 3440, height: 1440 } },
      ],
    },
  },
  onboarding: {
    view: 'Onboarding',
    props: { config: config({ onboarded: false, blocks: [] }), platform: 'macos' },
  },
};

// The main window for the keyboard and screen-reader checks: Monday 14 December 2026, 10:20 in Europe/Berlin (the
// browser's zone), a desk with its apps chosen, a partner building Site, and the user's own Thesis session as it runs.
export const MONDAY = new Date('2026-12-14T10:20:00+01:00');
const MONDAY_SECS = secs(MONDAY.getTime());
export const mondayApp = (name) => ({ name, key: name, path: '' });

/** A first run done, with `blocks` as the plan and `allowed` the apps always allowed. */
export const mondayConfig = (defaults, blocks, allowed = ['Spotify']) => ({
  ...defaults,
  onboarded: true,
  desk: {
    ...defaults.desk,
    roles: { ...defaults.desk.roles, editor: [mondayApp('Code')], browser: [mondayApp('Firefox')], reader: [mondayApp('Firefox')] },
    always_allowed: allowed.map(mondayApp),
  },
  blocks,
  watch: { ...defaults.watch, enabled: true, sites: { 'news.example.com': 'fine' } },
});

export const mondayPartner = {
  id: 'u2', name: 'Sam Lee', today_min: 40, target_min: 90, together: 3,
  active: { mode: 'building', project: 'Site', started_at: new Date(MONDAY.getTime() - 25 * 60000).toISOString() },
  week: { me: [true, false, null, null, null, null, null], them: [true, true, null, null, null, null, null] },
};

export const mondayRunning = sessionStatus({
  project: 'Thesis', mode: 'studying', block: 'thesis', block_ends: MONDAY_SECS + 40 * 60, started: MONDAY_SECS - 1200,
  today_secs: 1200, session_secs: 1200, total_secs: 1200, target_minutes: 60,
});

// One card of each kind.
export const mondayCards = [
  { kind: 'distraction', label: 'YouTube', host: 'youtube.com', minutes: 25, total_minutes: 40, tone: 'straight' },
  { kind: 'start', project: 'Thesis', mode: 'studying', done_minutes: 30, target_minutes: 90 },
  { kind: 'block', id: 'b1', name: 'German', block_kind: 'studying', minutes: 60, left: 40 },
  { kind: 'blockend', name: 'German', minutes: 58 },
  { kind: 'nudge', name: 'Sam', mode: 'building', started: true },
  { kind: 'request', id: 'r1', name: '', username: 'ali' },
  { kind: 'target', project: 'Thesis', minutes: 95 },
  { kind: 'allow', project: 'Thesis' },
  { kind: 'end', project: 'Thesis', minutes: 65, target_minutes: 90, note: 'chapter 3 intro' },
];
