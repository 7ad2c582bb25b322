// The main window's state: the page's one copy of the configuration, the session status, today's summary, the
// account and the open block editor, kept fresh from the native side. Views edit the configuration in place and call
// `changed`; the whole record is written back once the edits pause.
import api from './api.js';
import { newBlockId, now } from './clock.js';
import { createSummaryReader } from './daySummary.js';
import { dayKey, formatHHMM, isHHMM, parseHHMM } from './helpers.js';
import { autostart, subscribe } from './shell.js';

export const SAVE_DELAY_MS = 400;
export const REFRESH_MS = 5000;
export const ALL_DAYS = Object.freeze([0, 1, 2, 3, 4, 5, 6]);

const quiet = () => {};
const plain = (value) => $state.snapshot(value);

/**
 * Takes over from a freshly read configuration what only the native side writes: the ticked-off blocks, the hosts
 * filed from a card and the projects' resume notes. Every other field keeps the page's copy with its unsaved edits.
 */
export function takeOverNativeFields(held, fresh) {
  if (!held || !fresh) return;
  held.done = fresh.done ?? {};
  if (held.watch && fresh.watch) held.watch.sites = fresh.watch.sites ?? {};
  const freshProjects = Array.isArray(fresh.projects) ? fresh.projects : [];
  for (const project of Array.isArray(held.projects) ? held.projects : []) {
    const same = freshProjects.find((p) => p?.name === project?.name);
    if (same) project.resume_note = same.resume_note ?? null;
  }
}

/** The start minute of a new block opened without one: the next quarter hour after now today, else 09:00. */
export function newBlockMinute(date, now) {
  if (dayKey(date) !== dayKey(now)) return 540;
  return Math.ceil((now.getHours() * 60 + now.getMinutes() + 1) / 15) * 15;
}

/**
 * @typedef {import('./models.js').AccountView} AccountView
 * @typedef {import('./models.js').Block} Block
 * @typedef {import('./models.js').Config} Config
 * @typedef {import('./models.js').DaySummary} DaySummary
 * @typedef {import('./models.js').SessionStatus} SessionStatus
 */

/**
 * The open block editor: the copy being edited, whether it is new, the day it was opened on, and for a stored block
 * its start as stored and as the time field shows it.
 * @typedef {object} Editor
 * @property {Block} block
 * @property {boolean} isNew
 * @property {string} day
 * @property {{ stored: string, shown: string }} [start]
 */

/**
 * @typedef {object} MainWindowState
 * @property {Config | null} config
 * @property {SessionStatus | null} status
 * @property {string} platform
 * @property {string} version
 * @property {string} view
 * @property {AccountView | null} account
 * @property {DaySummary | null} summary
 * @property {Editor | null} editor
 */

/** @typedef {ReturnType<typeof createMainWindow>} MainWindow */

export function createMainWindow() {
  /** @type {MainWindowState} */
  const s = $state({
    config: null,
    status: null,
    platform: '',
    version: '',
    view: 'today',
    account: null,
    summary: null,
    editor: null,
  });

  let mounted = true;
  let firstReadsInFlight = false;
  let saveTimer = null;
  // A save that falls due while the native fields are being re-read, while a drag or its question is open, or while
  // the save before it is on its way, waits: it would write back stale native fields, a time the user may still
  // cancel, or reach the core before the save it follows.
  let rereads = 0;
  let holds = 0;
  let saving = false;
  let saveDue = false;
  // The record the page's copy was last read from. Every save carries it: the core keeps what it wrote natively
  // since (a tick, a filed host, a resume note), even when that lands between the page's last re-read and its save.
  let base = null;
  // The `config` and `session` events heard so far, and the reads of the configuration sent so far and last taken
  // over: a read sent before another one already taken over tells of a moment past.
  let nativeEvents = 0;
  let configReads = 0;
  let takenRead = 0;

  function saveNow() {
    saveTimer = null;
    if (!s.config) return;
    if (rereads > 0 || holds > 0 || saving) {
      saveDue = true;
      return;
    }
    saveDue = false;
    saving = true;
    const config = plain(s.config);
    const read = takenRead;
    api
      .saveConfig(config, base)
      .then(() => {
        // The file now holds the page's values where the core took them; where it kept its own, it still will.
        if (takenRead === read) base = config;
      }, quiet)
      .finally(() => {
        saving = false;
        settle();
      });
  }

  function settle() {
    if (saveDue && rereads === 0 && holds === 0 && !saving) saveNow();
  }

  function changed() {
    clearTimeout(saveTimer);
    saveTimer = setTimeout(saveNow, SAVE_DELAY_MS);
  }

  /** Holds back due saves until the returned function is called (once is enough; more calls do nothing). */
  function holdSaves() {
    holds += 1;
    let released = false;
    return () => {
      if (released) return;
      released = true;
      holds -= 1;
      settle();
    };
  }

  /** Sends one read of the configuration: its promise answers the record with the read's number, for `takeOver`. */
  function readConfig() {
    const read = ++configReads;
    return api.getConfig().then((config) => ({ read, config }));
  }

  /** Whether a read's answer is newer than the one taken over last; if so, it becomes the saves' base. */
  function takeOver(read, config) {
    if (read <= takenRead) return false;
    takenRead = read;
    base = plain(config);
    return true;
  }

  function rereadNativeFields() {
    rereads += 1;
    readConfig()
      .then(({ read, config }) => {
        if (mounted && s.config && takeOver(read, config)) takeOverNativeFields(s.config, config);
      }, quiet)
      .finally(() => {
        rereads -= 1;
        settle();
      });
  }

  function heardNativeWrite() {
    nativeEvents += 1;
    // Before the first reads are stored there is no copy to update: they read again once they are (`start`).
    if (s.config) rereadNativeFields();
  }

  const summaries = createSummaryReader(
    (summary) => {
      s.summary = summary;
    },
    () => mounted,
  );
  const readSummary = () => summaries.read();

  const readAccount = () =>
    api.account().then((account) => {
      if (mounted) s.account = account;
    }, quiet);

  // The status comes from `session` events and from reads, whose answers may land in any order. Each read takes a
  // stamp when it is sent, each event one when it arrives, and only a newer stamp than the shown one is shown: a read
  // sent before an event heard since, or before a later read already shown, tells of a moment already past.
  let statusStamps = 0;
  let shownStamp = 0;

  function showStatus(stamp, status) {
    if (stamp <= shownStamp) return;
    shownStamp = stamp;
    s.status = status ?? null;
  }

  /** Sends one status read: its promise answers the status with the read's stamp, for `showStatus`. */
  function readStatus() {
    const stamp = ++statusStamps;
    return api.status().then((status) => ({ stamp, status }));
  }

  // The four first reads are stored together or not at all; while they have not succeeded, each refresh tries again.
  // A native write announced while they are on their way may have come after the configuration was read: the
  // native fields are read again once the copy is stored, and a save waits for that.
  function start() {
    if (firstReadsInFlight) return;
    firstReadsInFlight = true;
    const eventsBefore = nativeEvents;
    Promise.all([readConfig(), readStatus(), api.platform(), api.version()])
      .then(([first, read, platform, version]) => {
        if (!mounted) return;
        takeOver(first.read, first.config);
        Object.assign(s, { config: first.config, platform, version });
        if (nativeEvents !== eventsBefore) rereadNativeFields();
        showStatus(read.stamp, read.status);
        return readSummary().then(readAccount);
      }, quiet)
      .finally(() => (firstReadsInFlight = false));
  }

  async function refresh() {
    if (!s.config) start();
    // Also while no session is shown: one whose event this page never heard shows within a refresh.
    try {
      const read = await readStatus();
      if (mounted) showStatus(read.stamp, read.status);
    } catch {
      // The last status stays until a later read succeeds.
    }
    await readSummary();
    await readAccount();
  }

  function mount() {
    mounted = true;
    const stops = [
      subscribe('partner', readAccount),
      subscribe('config', heardNativeWrite),
      subscribe('session', ({ payload }) => {
        showStatus(++statusStamps, payload);
        readSummary();
        heardNativeWrite();
      }),
    ];
    const every = setInterval(refresh, REFRESH_MS);
    start();
    return () => {
      mounted = false;
      clearInterval(every);
      clearTimeout(saveTimer);
      for (const stop of stops) stop();
    };
  }

  // --- the block editor -------------------------------------------------------------------------------------------

  /**
   * Opens the editor on a copy of a stored block, or on a new block of `kind` starting at `startMinute`.
   * @param {Block | null} block
   * @param {Date} date
   * @param {number} [startMinute]
   * @param {import('./models.js').BlockKind} [kind]
   */
  function edit(block, date, startMinute, kind) {
    const day = dayKey(date);
    if (block) {
      const copy = plain(block);
      // The time field shows only a two-digit hour: "9:00" would read as empty. The stored text stays as it was
      // unless the time is changed (`stored`: the start as stored, `shown`: as the field shows it).
      copy.start = formatHHMM(parseHHMM(copy));
      s.editor = { block: copy, isNew: false, day, start: { stored: block.start, shown: copy.start } };
      return;
    }
    const minute = startMinute ?? newBlockMinute(date, now());
    const view = s.view === 'building' || s.view === 'planning' ? s.view : 'studying';
    s.editor = {
      block: {
        id: newBlockId(),
        name: '',
        kind: kind ?? view,
        start: formatHHMM(Math.min(minute, 1380)),
        minutes: 30,
        days: [...ALL_DAYS],
        date: day,
        nudge: Boolean(s.account?.partner),
      },
      isNew: true,
      day,
    };
  }

  function storedBlock(id) {
    return (s.config?.blocks ?? []).find((b) => b.id === id);
  }

  function saveBlock() {
    if (!s.config || !s.editor) return;
    const block = plain(s.editor.block);
    block.name = String(block.name ?? '').trim();
    // A start is stored with two-digit hours ("7:05" as "07:05"); one that is no time of day is never stored.
    if (s.editor.start && block.start === s.editor.start.shown) block.start = s.editor.start.stored;
    else if (isHHMM(block.start)) block.start = formatHHMM(parseHHMM(block));
    else return;
    block.date = Array.isArray(block.days) && block.days.length > 0 ? null : block.date || s.editor.day;
    const blocks = (s.config.blocks ??= []);
    const at = blocks.findIndex((b) => b.id === block.id);
    if (at >= 0) blocks[at] = block;
    else blocks.push(block);
    s.editor = null;
    changed();
  }

  /** @param {boolean} all Every day, or only the editor's day. */
  function removeBlock(all) {
    if (!s.config || !s.editor) return;
    const { block, day } = s.editor;
    if (all) {
      s.config.blocks = (s.config.blocks ?? []).filter((b) => b.id !== block.id);
    } else {
      const stored = storedBlock(block.id);
      if (stored) stored.skip = [...(stored.skip ?? []).filter((k) => k !== day), day];
    }
    s.editor = null;
    changed();
  }

  function cancelEdit() {
    s.editor = null;
  }

  // --- the first run --------------------------------------------------------------------------------------------

  async function finishOnboarding() {
    if (!s.config) return;
    let saved = false;
    try {
      await api.saveConfig(plain(s.config), base);
      // The record as the core reads it back, with the day plan it seeds from the projects.
      const { read, config } = await readConfig();
      if (mounted && config) {
        // A read sent later and taken over already holds newer native fields than this one.
        const newer = takeOver(read, config) ? null : plain(base);
        s.config = config;
        if (newer) takeOverNativeFields(s.config, newer);
      }
      await api.saveConfig(plain(s.config), base);
      saved = true;
    } catch {
      // Not shown: the next edit saves the whole configuration again.
    }
    s.view = 'today';
    // The first run set the day's target: the sidebar shows it at once, not at the next refresh.
    if (saved) readSummary();
    if (saved) autostart.enable().catch(quiet);
  }

  return {
    state: s,
    mount,
    changed,
    holdSaves,
    edit,
    storedBlock,
    saveBlock,
    removeBlock,
    cancelEdit,
    finishOnboarding,
    refreshAccount: readAccount,
  };
}
