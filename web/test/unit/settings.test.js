import { fireEvent, render, screen, within } from '@testing-library/svelte';
import { describe, expect, it, vi } from 'vitest';
import SettingsView from '../../src/views/settings/SettingsView.svelte';
import { answerRows, otherScreensHint, screenRows } from '../../src/views/settings/settingsModel.js';
import { reactive } from './reactive.svelte.js';

const mock = () => globalThis.__quellmarkMock.current;
const monitor = (name, scale, x, width, height) => ({ name, scale_factor: scale, position: { x, y: 0 }, size: { width, height } });
const app = (name) => ({ name, key: name, path: '' });

describe('the screen rows', () => {
  it('measures logical sizes, marks the largest first screen, names the unnamed and tells shapes', () => {
    const rows = screenRows([
      monitor('Built-in', 2, 0, 2880, 1800),
      monitor(null, 1, 1440, 1440, 900),
      monitor('Wide', 1, 2880, 3520, 1600),
      monitor('Wider', 1, 6400, 3538, 1600),
      monitor('Tall', 1, 9938, 1080, 1091),
    ]);
    expect(rows).toEqual([
      { name: 'Built-in', size: '1440 × 900', main: false, ratio: 'Standard' },
      { name: 'Screen 2', size: '1440 × 900', main: false, ratio: 'Standard' },
      { name: 'Wide', size: '3520 × 1600', main: false, ratio: 'Standard' },
      { name: 'Wider', size: '3538 × 1600', main: true, ratio: 'Ultrawide' },
      { name: 'Tall', size: '1080 × 1091', main: false, ratio: 'Portrait' },
    ]);
    // A mirror stands at the main screen's position: it is marked too.
    expect(screenRows([monitor('A', 2, 0, 2880, 1800), monitor('B', 1, 0, 1440, 900)]).map((r) => r.main)).toEqual([true, true]);
    expect(screenRows([monitor('A', 1, 0, 1440, 900), monitor('B', 1, 1440, 1440, 900)]).map((r) => r.main)).toEqual([true, false]);
  });

  it.each([
    [1, 'Used when a second screen is connected'],
    [2, '1 more screen connected'],
    [3, '2 more screens connected'],
  ])('%i monitors: %s', (n, hint) => expect(otherScreensHint(Array(n).fill({}))).toBe(hint));

  it('words the answers with hosts in order', () => {
    expect(answerRows({ 'z.com': 'fine', 'a.tv': 'streaming' })).toEqual([
      ['a.tv', 'Streaming & video'],
      ['z.com', 'fine'],
    ]);
  });
});

function setup(over = {}) {
  const base = globalThis.__quellmarkMock.defaultConfig();
  base.onboarded = true;
  base.desk.roles.editor = [app('Zed')];
  const config = reactive({ ...base, ...over });
  const changed = vi.fn();
  render(SettingsView, { config, platform: 'macos', changed });
  return { config, changed };
}

describe('SettingsView', () => {
  it('loads once at mount and saves nothing', async () => {
    const { changed } = setup();
    await vi.waitFor(() => expect(screen.getByText('Built-in Display')).toBeInTheDocument());
    for (const c of ['account_view', 'list_apps', 'watch_today', 'watch_unsorted']) expect(mock().callsOf(c)).toHaveLength(1);
    expect(mock().shellCalls.map((c) => c.op).sort()).toEqual(['autostart_is_enabled', 'available_monitors']);
    expect(screen.getByText('Used when a second screen is connected')).toBeInTheDocument();
    expect(changed).not.toHaveBeenCalled();
  });

  it('saves a role change from a tile click exactly once', async () => {
    const { config, changed } = setup();
    const tile = await screen.findByTitle('Zed');
    await fireEvent.click(tile);
    await vi.waitFor(() => expect(changed).toHaveBeenCalledTimes(1));
    expect(config.desk.roles.editor).toEqual([]);
    expect(screen.queryByTitle('Zed')).toBeNull();
  });

  it('adds an always-allowed app once, and ignores the placeholder and a repeat', async () => {
    const { config, changed } = setup();
    const select = document.getElementById('always');
    await vi.waitFor(() => expect(within(select).getByText('Safari')).toBeInTheDocument());
    await fireEvent.change(select, { target: { value: 'Safari' } });
    await fireEvent.change(select, { target: { value: 'Safari' } });
    await fireEvent.change(select, { target: { value: '' } });
    expect(config.desk.always_allowed.map((a) => a.key)).toEqual(['Safari']);
    expect(changed).toHaveBeenCalledTimes(1);
    await fireEvent.click(screen.getByText('Remove'));
    expect(config.desk.always_allowed).toEqual([]);
    expect(changed).toHaveBeenCalledTimes(2);
  });

  it('sorts an unsorted site natively and keeps the answer in the page\u2019s copy without a save; a failure keeps the row', async () => {
    mock().state.watchUnsorted = [['odd.example', 12], ['new.example', 3]];
    const { config, changed } = setup();
    config.watch.enabled = true;
    const site = (await screen.findByText('odd.example')).closest('.site');
    await fireEvent.click(within(site).getByText('Fine'));
    await vi.waitFor(() => expect(screen.queryByText('odd.example')).toBeNull());
    expect(mock().callsOf('watch_sort')).toEqual([{ host: 'odd.example', category: 'fine' }]);
    expect(config.watch.sites).toEqual({ 'odd.example': 'fine' });
    expect([...document.querySelectorAll('.answers li')].map((li) => li.textContent)).toContain('odd.example: fine');
    mock().fail('watch_sort', 'disk full');
    await fireEvent.change(screen.getByLabelText('Distraction… new.example'), { target: { value: 'games' } });
    await Promise.resolve();
    expect(screen.getByText('new.example')).toBeInTheDocument();
    expect(changed).not.toHaveBeenCalled();
  });

  it('turns the watch off without losing its settings, and back on', async () => {
    const { config, changed } = setup();
    await fireEvent.click(screen.getAllByText('Turn on')[0]);
    expect(screen.getByText('What counts as a distraction')).toBeInTheDocument();
    await fireEvent.click(screen.getByText('Games'));
    await fireEvent.click(screen.getAllByText('Turn off')[0]);
    expect(screen.queryByText('What counts as a distraction')).toBeNull();
    expect(config.watch.categories).not.toContain('games');
    expect(changed).toHaveBeenCalledTimes(3);
  });

  it.each([
    ['Floating timer', (c) => c.screens.floating_timer],
    ['Hide the Dock', (c) => c.screens.hide_dock],
    ['Block reminders', (c) => c.start_prompts],
  ])('the %s toggle flips its setting in the configuration and saves it', async (title, setting) => {
    const { config, changed } = setup();
    const before = setting(config);
    const row = screen.getByText(title).closest('.item');
    await fireEvent.click(within(row).getByRole('button'));
    expect(setting(config)).toBe(!before);
    expect(changed).toHaveBeenCalledOnce();
    expect(within(row).getByRole('button')).toHaveTextContent(before ? 'Turn on' : 'Turn off');
  });

  it('switches start at login through the shell and reads it back', async () => {
    setup();
    const row = (await screen.findByText('Open at login')).closest('.item');
    await fireEvent.click(within(row).getByText('Turn on'));
    await vi.waitFor(() => expect(within(row).getByText('Turn off')).toBeInTheDocument());
    expect(mock().shellCalls.map((c) => c.op)).toContain('autostart_enable');
    expect(mock().state.autostart).toBe(true);
  });

  it.each([
    ['not configured', { configured: false }, null],
    ['signed out', { configured: true }, 'Not signed in'],
    ['signed in offline', { configured: true, signed_in: true, email: 'a@b.c', username: 'ann', online: false }, 'a@b.c · offline right now'],
  ])('the account section: %s', async (_, over, text) => {
    Object.assign(mock().state.account, over);
    setup();
    await vi.waitFor(() => expect(mock().callsOf('account_view')).toHaveLength(1));
    await Promise.resolve();
    if (text === null) expect(screen.queryByText('Account')).toBeNull();
    else expect(await screen.findByText(text)).toBeInTheDocument();
  });
});
