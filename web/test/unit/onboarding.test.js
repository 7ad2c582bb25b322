import { fireEvent, render, screen } from '@testing-library/svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import Onboarding from '../../src/views/onboarding/Onboarding.svelte';
import AppTile from '../../src/apps/AppTile.svelte';
import WatchEditor from '../../src/apps/WatchEditor.svelte';
import { clearIconCache } from '../../src/apps/iconCache.js';
import { canContinue, dayRowsFor, finishInto, focusTotal, stepList, suggestApps, watchCopy } from '../../src/views/onboarding/onboardingModel.js';
import { reactive } from './reactive.svelte.js';

const mock = () => globalThis.__quellmarkMock.current;
const app = (name, key = name) => ({ name, key, path: `/Applications/${key}.app` });

describe('the steps', () => {
  it.each([
    [['wasted'], 'macos', ['aims', 'watch', 'permission', 'ready']],
    [['studying', 'building'], 'macos', ['aims', 'day', 'apps', 'permission', 'ready']],
    [['building', 'wasted'], 'linux', ['aims', 'day', 'apps', 'watch', 'ready']],
    [[], 'windows', ['aims', 'ready']],
  ])('%j on %s', (aims, platform, steps) => expect(stepList(aims, platform)).toEqual(steps));
});

describe('continuing', () => {
  const base = { aims: ['building'], rows: [], selected: [], watch: { categories: ['social'] }, installed: [{ key: 'Zed' }] };
  it.each([
    ['aims', {}, true],
    ['aims', { aims: [] }, false],
    ['day', { rows: [{ start: '7:05' }, { start: '17:00' }] }, true],
    ['day', { rows: [{ start: '7:5' }] }, false],
    ['day', { rows: [{ start: '' }] }, false],
    ['apps', {}, false],
    ['apps', { selected: [{ key: 'Zed' }] }, true],
    ['apps', { installed: [] }, true],
    ['watch', { watch: { categories: [] } }, false],
    ['permission', {}, true],
  ])('%s with %j: %s', (step, over, ok) => expect(canContinue(step, { ...base, ...over })).toBe(ok));
});

describe('the day rows', () => {
  const row = (kind, start, minutes, name = '') => ({ kind, name, start, minutes });

  it('plans three kinds at 09:00, 10:15 and 11:00', () => {
    expect(dayRowsFor([], ['studying', 'building', 'planning'])).toEqual([
      row('studying', '09:00', 60),
      row('building', '10:15', 30),
      row('planning', '11:00', 30),
    ]);
  });

  it('keeps rows on the same kinds, and rebuilds the working rows keeping the offline ones otherwise', () => {
    const rows = [row('studying', '08:00', 45, 'German'), row('offline', '07:00', 30, 'Run'), row('building', '13:00', 90, 'App')];
    expect(dayRowsFor(rows, ['studying', 'building'])).toBe(rows);
    expect(dayRowsFor(rows, ['building', 'studying'])).toEqual([row('building', '09:00', 60), row('studying', '10:15', 30), row('offline', '07:00', 30, 'Run')]);
    expect(dayRowsFor(rows.slice(0, 2), ['studying', 'building'])).toEqual([row('studying', '09:00', 60), row('building', '10:15', 30), row('offline', '07:00', 30, 'Run')]);
    expect(focusTotal(rows)).toBe(135);
  });
});

describe('the app suggestions', () => {
  const installed = [
    app('1Password'),
    app('calculator', 'Calculator'),
    app('Firefox'),
    app('notes', 'Notes'),
    app('PREVIEW', 'Preview'),
    app('Spotify'),
    app('Zed'),
    app('Unknown Tool'),
  ];
  it('suggests by role in the order of the picked kinds, selecting role apps and helpers', () => {
    const { shown, selected } = suggestApps(installed, ['studying', 'building']);
    expect(shown.map((a) => a.key)).toEqual(['Preview', 'Notes', 'Zed', 'Firefox', '1Password', 'Calculator', 'Spotify']);
    expect(selected.map((a) => a.key)).toEqual(['Preview', 'Notes', 'Zed', 'Firefox', '1Password', 'Calculator']);
  });
});

describe('the finish', () => {
  it('sorts apps into roles, plans the blocks, turns the watch and writes nothing else', () => {
    const config = globalThis.__quellmarkMock.defaultConfig();
    config.blocks = [{ id: 'old', name: 'Old', kind: 'planning', start: '18:00', minutes: 30 }];
    config.watch.categories = ['social'];
    const answers = {
      aims: ['studying', 'wasted'],
      rows: [{ kind: 'studying', name: '  German ', start: '09:00', minutes: 60 }, { kind: 'offline', name: '', start: '07:00', minutes: 30 }],
      selected: [app('Preview'), app('Brave Browser'), app('My Tool'), app('Bitwarden')],
      watch: watchCopy(config.watch),
    };
    finishInto(config, answers, 1000);
    expect(config.desk.roles).toEqual({ editor: [], browser: [app('Brave Browser')], notes: [], reader: [app('Preview')], ai: [] });
    expect(config.desk.always_allowed).toEqual([app('My Tool'), app('Bitwarden')]);
    expect(config.desk.notes_method).toBe('paper');
    expect(config.watch).toMatchObject({ enabled: true, categories: ['social', 'shopping'] });
    expect(config.blocks.map((b) => [b.id, b.name, b.kind, b.days, b.date, b.nudge])).toEqual([
      ['brs0', 'German', 'studying', [0, 1, 2, 3, 4, 5, 6], null, false],
      ['brs1', 'Offline', 'offline', [0, 1, 2, 3, 4, 5, 6], null, false],
      ['old', 'Old', 'planning', undefined, undefined, undefined],
    ]);
    expect([config.onboarded, config.blocks_seeded]).toEqual([true, true]);
  });
});

describe('Onboarding', () => {
  afterEach(() => vi.useRealTimers());

  const click = (text) => fireEvent.click(screen.getByText(text));

  it('walks wasted time alone in four steps and finishes with Done, saving nothing itself', async () => {
    const config = reactive(globalThis.__quellmarkMock.defaultConfig());
    const done = vi.fn();
    render(Onboarding, { config, platform: 'macos', done });
    expect(screen.getByText('Continue')).toBeDisabled();
    await click('Less wasted time');
    expect(document.querySelectorAll('.progress span')).toHaveLength(4);
    await click('Continue');
    expect(screen.getByText('Catch me wasting time')).toBeInTheDocument();
    await click('Continue');
    await click('Continue');
    expect(screen.getByText('Watching: streaming & video, social media, games, betting, shopping, gossip & sports news, adult.')).toBeInTheDocument();
    await click('Done');
    await click('Done');
    expect(done).toHaveBeenCalledTimes(1);
    expect(done).toHaveBeenCalledWith(null, null, false);
    expect(config.desk.roles).toEqual({ editor: [], browser: [], notes: [], reader: [], ai: [] });
    expect(config.watch.enabled).toBe(true);
    expect(config.blocks).toEqual([]);
    expect(mock().callsOf('save_config')).toEqual([]);
  });

  it('ranks aims, plans the day, keeps edits on Back and Continue, and suggests apps', async () => {
    const config = reactive(globalThis.__quellmarkMock.defaultConfig());
    render(Onboarding, { config, platform: 'linux' });
    await click('Studying');
    await click('Building');
    await click('Planning & writing');
    await click('Studying');
    expect([...document.querySelectorAll('.rank')].map((e) => e.textContent)).toEqual(['1', '2']);
    await click('Studying');
    await click('Continue');
    expect([...document.querySelectorAll('input.time')].map((e) => e.value)).toEqual(['09:00', '10:15', '11:00']);
    const name = screen.getAllByPlaceholderText(/e\.g\./)[0];
    await fireEvent.input(name, { target: { value: 'Site' } });
    await click('+ Offline');
    expect(screen.getByText('2 h of focus a day. A day is on target when its blocks are done.')).toBeInTheDocument();
    await click('Back');
    await click('Continue');
    expect(screen.getAllByPlaceholderText(/e\.g\./)[0]).toHaveValue('Site');
    await click('Continue');
    expect(screen.getByText('Your apps')).toBeInTheDocument();
    expect(screen.getAllByRole('button', { pressed: true }).map((b) => b.title)).toEqual(['Visual Studio Code', 'Google Chrome', 'Safari', 'Notes', 'ChatGPT', 'Preview', 'Books']);
  }, 20000);

  it('polls the permission every 1.5 s and asks for it from Allow', async () => {
    vi.useFakeTimers();
    mock().state.accessibility = false;
    render(Onboarding, { config: reactive(globalThis.__quellmarkMock.defaultConfig()), platform: 'macos' });
    await vi.advanceTimersByTimeAsync(3000);
    expect(mock().callsOf('accessibility')).toEqual([{ prompt: false }, { prompt: false }, { prompt: false }]);
    await click('Less wasted time');
    await click('Continue');
    await click('Continue');
    await click('Allow');
    expect(mock().callsOf('accessibility').at(-1)).toEqual({ prompt: true });
    mock().state.accessibility = true;
    await vi.advanceTimersByTimeAsync(1500);
    expect(screen.getByText('✓ Accessibility is on')).toBeInTheDocument();
  });
});

describe('app tiles and the watch editor', () => {
  it('asks for one path once for three tiles, and keeps the letter when there is no icon', async () => {
    clearIconCache();
    const held = mock().hold('app_icon');
    const a = app('zed', 'Zed');
    for (let i = 0; i < 3; i++) render(AppTile, { app: a });
    expect(mock().callsOf('app_icon')).toEqual([{ path: '/Applications/Zed.app' }]);
    held.reject('sips failed');
    await vi.waitFor(() => expect(screen.getAllByText('z')).toHaveLength(3));
    render(AppTile, { app: a });
    expect(mock().callsOf('app_icon')).toHaveLength(1);
    render(AppTile, { app: { name: 'X', key: 'X', path: '' } });
    expect(mock().callsOf('app_icon')).toHaveLength(1);
  });

  it('shows an icon only when the answer is a PNG data URL', async () => {
    clearIconCache();
    mock().answer('app_icon', (args) => (args.path === '/a.app' ? 'data:image/png;base64,AAAA' : 'javascript:alert(1)'));
    render(AppTile, { app: { name: 'A', key: 'A', path: '/a.app' } });
    render(AppTile, { app: { name: 'B', key: 'B', path: '/b.app' } });
    await vi.waitFor(() => expect(document.querySelectorAll('img')).toHaveLength(1));
    expect(screen.getAllByText('B')).toHaveLength(2);
  });

  it('moves a category chosen again to the end, shows no chip for an odd time, and notes music', async () => {
    const watch = reactive({ categories: ['music', 'social'], every_minutes: 20, tone: 'gentle', sites: {} });
    const changed = vi.fn();
    render(WatchEditor, { watch, changed, quiet: true });
    expect(screen.getByText(/Sure about music\?/)).toBeInTheDocument();
    expect(document.querySelectorAll('.chip.on')).toHaveLength(0);
    await fireEvent.click(screen.getByText('Music'));
    await fireEvent.click(screen.getByText('Music'));
    expect(watch.categories).toEqual(['social', 'music']);
    await fireEvent.click(screen.getByText('30 min'));
    await fireEvent.click(screen.getByText('Block'));
    expect([watch.every_minutes, watch.tone, changed.mock.calls.length]).toEqual([30, 'blunt', 4]);
    expect(screen.queryByText('YouTube is locked for today.')).toBeNull();
  });
});
