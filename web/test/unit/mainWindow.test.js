import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createMainWindow, newBlockMinute, REFRESH_MS } from '../../src/lib/mainWindow.svelte.js';
import { planBlock } from '../fixtures.js';

const mock = () => globalThis.__quellmarkMock.current;
const local = (h, m, day = 14) => new Date(2026, 11, day, h, m);
const block = (id, over = {}) => planBlock({ id, name: id, ...over });
const running = (project) => ({ project, mode: 'building', session_secs: 1 });

async function started(config = {}) {
  Object.assign(mock().state.config, { onboarded: true, ...config });
  const win = createMainWindow();
  const stop = win.mount();
  await vi.advanceTimersByTimeAsync(0);
  return { win, main: win.state, stop };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(local(10, 0));
});
afterEach(() => vi.useRealTimers());

describe('start-up and refresh', () => {
  it('stores the four first reads together, then reads the summary and the account', async () => {
    const { main, stop } = await started();
    expect(main.config.onboarded).toBe(true);
    expect([main.platform, main.version, main.status]).toEqual(['macos', '0.3.0', null]);
    expect(mock().callsOf('day_summary')).toEqual([{ day: '2026-12-14' }]);
    expect(main.account.configured).toBe(false);
    stop();
  });

  it('tries the first reads again on the next refresh when one failed', async () => {
    mock().fail('version', 'busy', { once: true });
    const { main, stop } = await started();
    expect(main.config).toBeNull();
    await vi.advanceTimersByTimeAsync(5000);
    expect(main.version).toBe('0.3.0');
    stop();
  });

  it('reads the status at every refresh, a session unheard of too, and stops everything when unmounted', async () => {
    const { main, stop } = await started();
    // The core runs a session whose event this page never heard.
    mock().state.status = running('P');
    await vi.advanceTimersByTimeAsync(REFRESH_MS);
    expect(mock().callsOf('session_status')).toHaveLength(2);
    expect(main.status.project).toBe('P');
    mock().state.status = null;
    await vi.advanceTimersByTimeAsync(REFRESH_MS);
    expect(main.status).toBeNull();
    stop();
    const calls = mock().calls.length;
    await vi.advanceTimersByTimeAsync(20000);
    expect(mock().calls.length).toBe(calls);
    expect(mock().listenerCount('session') + mock().listenerCount('config') + mock().listenerCount('partner')).toBe(0);
  });
});

describe('the session status, whatever order answers and events land in', () => {
  // Every status read waits for the test to answer it, with what the core held when the read was sent.
  function heldStatusReads() {
    const reads = [];
    mock().answer('session_status', (_, c) => {
      const held = c.state.status;
      return new Promise((resolve) => reads.push(() => resolve(held)));
    });
    return reads;
  }

  it.each([
    ['the first reads, a session starting', 0, null, running('P')],
    ['a refresh, the session ending', REFRESH_MS, running('P'), null],
    ['a refresh, another session starting', REFRESH_MS, running('P'), running('Q')],
  ])('a read by %s answered after the event never overwrites it', async (_, at, before, after) => {
    mock().state.status = before;
    const reads = heldStatusReads();
    const { main, stop } = await started();
    if (at > 0) {
      reads.shift()();
      await vi.advanceTimersByTimeAsync(at);
    }
    expect(reads).toHaveLength(1);
    mock().state.status = after;
    mock().emit('session', after);
    reads.shift()();
    await vi.advanceTimersByTimeAsync(0);
    expect(main.config).not.toBeNull();
    expect(main.status).toEqual(after);
    stop();
  });

  it('a read overtaken by a later one keeps the later answer', async () => {
    const { main, stop } = await started();
    const reads = heldStatusReads();
    mock().state.status = running('P');
    await vi.advanceTimersByTimeAsync(REFRESH_MS);
    mock().state.status = running('Q');
    await vi.advanceTimersByTimeAsync(REFRESH_MS);
    reads[1]();
    reads[0]();
    await vi.advanceTimersByTimeAsync(0);
    expect(main.status.project).toBe('Q');
    stop();
  });
});

describe('saving', () => {
  it('three edits 100 ms apart give one save, 400 ms after the third', async () => {
    const { win, main, stop } = await started();
    for (const name of ['G', 'Ge', 'Ger']) {
      main.config.blocks = [block('a', { name })];
      win.changed();
      await vi.advanceTimersByTimeAsync(100);
    }
    await vi.advanceTimersByTimeAsync(299);
    expect(mock().callsOf('save_config')).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    const saves = mock().callsOf('save_config');
    expect(saves).toHaveLength(1);
    expect(saves[0].config.blocks[0].name).toBe('Ger');
    stop();
  });

  it('a config event during an edit keeps the edit and takes the native fields', async () => {
    const { win, main, stop } = await started({ projects: [{ name: 'Thesis', resume_note: null }] });
    main.config.blocks = [block('a', { name: 'Edited' })];
    win.changed();
    const native = mock().state.config;
    native.done = { '2026-12-14': ['g'] };
    native.watch.sites = { 'example.com': 'fine' };
    native.projects = [{ name: 'Thesis', resume_note: 'chapter 3' }];
    native.blocks = [];
    const held = mock().hold('get_config');
    mock().emit('config', null);
    await vi.advanceTimersByTimeAsync(500);
    // The save waits for the re-read rather than write the old native fields back.
    expect(mock().callsOf('save_config')).toHaveLength(0);
    held.resolve(native);
    await vi.advanceTimersByTimeAsync(0);
    const saves = mock().callsOf('save_config');
    expect(saves).toHaveLength(1);
    const saved = saves[0].config;
    expect(saved.blocks.map((b) => b.name)).toEqual(['Edited']);
    expect(saved.done).toEqual({ '2026-12-14': ['g'] });
    expect(saved.watch.sites).toEqual({ 'example.com': 'fine' });
    expect(saved.projects[0].resume_note).toBe('chapter 3');
    stop();
  });

  // The core writes the day's ticks and the projects' notes itself, and announces them with `config` or `session`.
  const nativeWrite = (config) => {
    config.done = { '2026-12-14': ['g'] };
    config.projects = [{ name: 'Thesis', resume_note: 'chapter 3' }];
  };

  it.each(['config', 'session'])(
    'a native write announced by %s while the first reads are on their way is read again before a save',
    async (event) => {
      Object.assign(mock().state.config, { onboarded: true, projects: [{ name: 'Thesis', resume_note: null }] });
      const version = mock().hold('version');
      const win = createMainWindow();
      const main = win.state;
      const stop = win.mount();
      await vi.advanceTimersByTimeAsync(0);
      // The configuration was read before the write; the version, held up, answers after its event.
      nativeWrite(mock().state.config);
      mock().emit(event, null);
      version.resolve('0.3.0');
      await vi.advanceTimersByTimeAsync(0);
      expect(main.config.done).toEqual({ '2026-12-14': ['g'] });
      main.config.blocks = [block('a', { name: 'Added' })];
      win.changed();
      await vi.advanceTimersByTimeAsync(400);
      const [save] = mock().callsOf('save_config');
      expect(save.config.done).toEqual({ '2026-12-14': ['g'] });
      expect(save.config.projects[0].resume_note).toBe('chapter 3');
      expect(save.base.done).toEqual({ '2026-12-14': ['g'] });
      stop();
    },
  );

  it('every save carries the record the copy was last read from, and waits for the save before it', async () => {
    const { win, main, stop } = await started();
    const read = structuredClone(mock().state.config);
    const saves = mock().hold('save_config');
    main.config.start_prompts = true;
    win.changed();
    await vi.advanceTimersByTimeAsync(400);
    main.config.start_prompts = false;
    win.changed();
    await vi.advanceTimersByTimeAsync(1000);
    expect(mock().callsOf('save_config')).toEqual([{ config: { ...read, start_prompts: true }, base: read }]);
    saves.release();
    saves.resolve(null);
    await vi.advanceTimersByTimeAsync(0);
    // The first save went through: the file holds what it sent.
    expect(mock().callsOf('save_config')[1]).toEqual({
      config: { ...read, start_prompts: false },
      base: { ...read, start_prompts: true },
    });
    stop();
  });

  it('a re-read answered after a later one is taken over neither into the copy nor as the base', async () => {
    const { win, main, stop } = await started({ projects: [{ name: 'Thesis', resume_note: null }] });
    const reads = [];
    mock().answer('get_config', (_, c) => {
      const held = structuredClone(c.state.config);
      return new Promise((resolve) => reads.push(() => resolve(held)));
    });
    mock().emit('config', null);
    nativeWrite(mock().state.config);
    mock().emit('session', null);
    reads[1]();
    reads[0]();
    await vi.advanceTimersByTimeAsync(0);
    expect(main.config.done).toEqual({ '2026-12-14': ['g'] });
    win.changed();
    await vi.advanceTimersByTimeAsync(400);
    expect(mock().callsOf('save_config')[0].base.projects[0].resume_note).toBe('chapter 3');
    stop();
  });

  it('a held save waits for the release', async () => {
    const { win, main, stop } = await started();
    const release = win.holdSaves();
    main.config.start_prompts = true;
    win.changed();
    await vi.advanceTimersByTimeAsync(1000);
    expect(mock().callsOf('save_config')).toHaveLength(0);
    release();
    release();
    expect(mock().callsOf('save_config')).toHaveLength(1);
    stop();
  });
});

describe('the block editor', () => {
  it.each([
    [local(14, 0), local(14, 0), '14:15'],
    [local(14, 7), local(14, 7), '14:15'],
    [local(14, 14), local(14, 14), '14:15'],
    [local(14, 15), local(14, 15), '14:30'],
    [local(23, 50), local(23, 50), '23:00'],
    [local(14, 7), local(14, 7, 15), '09:00'],
  ])('a new block opened at %s for %s starts at %s', async (now, date, start) => {
    vi.setSystemTime(now);
    const { win, main, stop } = await started();
    win.edit(null, date);
    expect(main.editor.block).toMatchObject({ start, minutes: 30, days: [0, 1, 2, 3, 4, 5, 6], name: '', nudge: false });
    expect(main.editor.block.id).toMatch(/^b[0-9a-z]+$/);
    expect(main.editor.block.date).toBe(main.editor.day);
    expect(main.editor.isNew).toBe(true);
    stop();
  });

  it.each([
    ['today', undefined, 'studying'],
    ['planning', undefined, 'planning'],
    ['building', 'offline', 'offline'],
    ['history', undefined, 'studying'],
  ])('on the %s view with kind %s a new block is %s', async (view, kind, expected) => {
    const { win, main, stop } = await started();
    main.view = view;
    win.edit(null, local(10, 0), undefined, kind);
    expect(main.editor.block.kind).toBe(expected);
    stop();
  });

  it('takes a given start minute, capped at 23:00', async () => {
    const { win, main, stop } = await started();
    win.edit(null, local(10, 0), 555);
    expect(main.editor.block.start).toBe('09:15');
    win.edit(null, local(10, 0), 1430);
    expect(main.editor.block.start).toBe('23:00');
    expect(newBlockMinute(local(0, 0), local(23, 59))).toBe(1440);
    stop();
  });

  it('saves a block with its name trimmed and its date by its days', async () => {
    const { win, main, stop } = await started({ blocks: [block('a')] });
    win.edit(main.config.blocks[0], local(10, 0));
    Object.assign(main.editor.block, { name: '  German ', days: [] });
    win.saveBlock();
    expect(main.config.blocks[0]).toMatchObject({ id: 'a', name: 'German', days: [], date: '2026-12-14' });
    win.edit(null, local(10, 0, 16));
    main.editor.block.name = 'New';
    win.saveBlock();
    expect(main.config.blocks[1]).toMatchObject({ name: 'New', date: null });
    expect(main.editor).toBeNull();
    stop();
  });

  it('"Just this day" puts the day last in skip, once; "Every day" removes the block', async () => {
    const { win, main, stop } = await started({ blocks: [block('a', { skip: ['2026-12-14', '2026-12-01'] }), block('b')] });
    win.edit(main.config.blocks[0], local(10, 0));
    win.removeBlock(false);
    expect(main.config.blocks[0].skip).toEqual(['2026-12-01', '2026-12-14']);
    win.edit(main.config.blocks[1], local(10, 0));
    win.removeBlock(true);
    expect(main.config.blocks.map((b) => b.id)).toEqual(['a']);
    await vi.advanceTimersByTimeAsync(400);
    expect(mock().callsOf('save_config')).toHaveLength(1);
    stop();
  });

  it('opens an existing block as a copy with a two-digit start', async () => {
    const { win, main, stop } = await started({ blocks: [block('a', { start: '9:00' })] });
    win.edit(main.config.blocks[0], local(10, 0));
    main.editor.block.name = 'changed';
    expect(main.editor.block.start).toBe('09:00');
    expect(main.config.blocks[0].name).toBe('a');
    stop();
  });

  it.each([
    ['kept as stored when the time is left alone', '09:00', '9:00'],
    ['the new time when it is changed', '10:00', '10:00'],
  ])('saves the start %s', async (_, typed, saved) => {
    const { win, main, stop } = await started({ blocks: [block('a', { start: '9:00' })] });
    win.edit(main.config.blocks[0], local(10, 0));
    main.editor.block.start = typed;
    win.saveBlock();
    expect(main.config.blocks[0].start).toBe(saved);
    stop();
  });
});

describe('finishing the first run', () => {
  it('saves, reads back, saves again, shows Today and asks to start at login', async () => {
    const { win, main, stop } = await started({ onboarded: false });
    main.view = 'settings';
    main.config.onboarded = true;
    await win.finishOnboarding();
    expect(mock().calls.map((c) => c.command).slice(-5)).toEqual(['save_config', 'get_config', 'save_config', 'day_summary', 'shell:autostart_enable']);
    expect(main.view).toBe('today');
    stop();
  });
});
