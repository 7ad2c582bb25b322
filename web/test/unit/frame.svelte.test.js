import { fireEvent, render, within } from '@testing-library/svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import AppShell from '../../src/views/AppShell.svelte';
import PartnerCards from '../../src/views/PartnerCards.svelte';
import Sidebar from '../../src/views/Sidebar.svelte';
import { planBlock } from '../fixtures.js';

const mock = () => globalThis.__quellmarkMock.current;
const roles = (editor = []) => ({ desk: { roles: { editor, browser: [], notes: [], reader: [], ai: [] } } });

function sidebar(over = {}) {
  const main = $state({ config: null, status: null, view: 'today', account: null, summary: null, version: '0.3.0', ...over });
  const picked = [];
  const view = render(Sidebar, { main, select: (v) => picked.push(v) });
  return { main, picked, ...view };
}

describe('the sidebar', () => {
  it('warns about missing apps only once the configuration is held', async () => {
    const { main, queryByTitle } = sidebar();
    expect(queryByTitle('Pick your apps')).toBeNull();
    main.config = roles();
    await Promise.resolve();
    expect(queryByTitle('Pick your apps')).not.toBeNull();
    main.config = roles([{ name: 'Code', key: 'Code', path: '' }]);
    await Promise.resolve();
    expect(queryByTitle('Pick your apps')).toBeNull();
  });

  it('shows each kind minutes from the summary, the dot for the running mode, and selects views', async () => {
    const summary = { focused_min: 50, target_min: 120, by_kind: { studying: 20, building: 30 } };
    const { container, getByText, picked } = sidebar({ summary, status: { mode: 'building' } });
    const rows = [...container.querySelectorAll('.row')].slice(1, 4).map((r) => [r.textContent.trim(), Boolean(r.querySelector('.dot'))]);
    expect(rows).toEqual([
      ['Studying 20m', false],
      ['Building', true],
      ['Planning 0m', false],
    ]);
    expect(container.querySelector('.today').textContent).toContain('of 120 min');
    await fireEvent.click(getByText('History'));
    await fireEvent.click(getByText('Add a partner'));
    expect(picked).toEqual(['history', 'partner']);
  });

  it('shows the partner by first name with the short line', () => {
    const partner = { name: 'Sam Lee', active: null, today_min: 40, together: 1 };
    const { container } = sidebar({ account: { partner, requests: [] } });
    expect(container.querySelector('.pcard').textContent).toMatch(/S\s*Sam40m today/);
  });
});

describe('the partner cards beside Today', () => {
  it.each([
    [0, 'days'],
    [1, 'day'],
    [2, 'days'],
    [undefined, 'days'],
  ])('together %s reads "%s"', (together, unit) => {
    const { container } = render(PartnerCards, { partner: { name: 'Sam', active: null, today_min: null, together } });
    expect(container.querySelector('.unit').textContent).toBe(unit);
    expect(container.querySelector('.hint').textContent.trim()).toBe('');
  });

  it('nudges, and ignores a failure', async () => {
    mock().fail('partner_nudge', 'Offline');
    const { getByRole, getByText } = render(PartnerCards, { partner: { name: 'Sam', active: null, today_min: 15, together: 2 } });
    expect(getByText('Not focusing')).toBeTruthy();
    expect(getByText('15 min today')).toBeTruthy();
    await fireEvent.click(getByRole('button', { name: 'Nudge' }));
    expect(mock().callsOf('partner_nudge')).toEqual([{}]);
  });
});

describe('the configuration in the window', () => {
  afterEach(() => vi.useRealTimers());

  // The window at `at` with `blocks` stored, once it has read its configuration.
  async function shellAt(at, blocks) {
    vi.useFakeTimers();
    vi.setSystemTime(at);
    Object.assign(mock().state.config, { onboarded: true, blocks });
    const view = render(AppShell);
    await vi.advanceTimersByTimeAsync(0);
    return view;
  }

  // Today and Settings change the frame's configuration in place: an unbound hand-over makes Svelte warn, which
  // fails the test (test/setup.js).
  it('is changed by Today and by Settings through bindings', async () => {
    const gym = planBlock({ id: 'gym', name: 'Gym', kind: 'offline', start: '10:00', minutes: 60 });
    const { getByRole } = await shellAt(new Date(2026, 11, 14, 10, 20), [gym]);
    await fireEvent.click(getByRole('button', { name: 'Tick done: Gym' }));
    expect(getByRole('button', { name: '✓ done: Gym' })).toBeTruthy();
    await fireEvent.click(getByRole('button', { name: /Settings/ }));
    await vi.advanceTimersByTimeAsync(0);
    expect(getByRole('heading', { name: 'Settings' })).toBeTruthy();
  });

  it('saves every field the sheet changed: length, kind and name, and keeps the rest', async () => {
    const stored = planBlock({ id: 'g', name: 'German', kind: 'studying', start: '9:00', minutes: 60 });
    const { container, getByRole } = await shellAt(new Date(2026, 11, 14, 8, 0), [stored]);
    await fireEvent.click(container.querySelector('.block .title'));
    const sheet = within(container.querySelector('form'));
    await fireEvent.click(sheet.getByRole('button', { name: 'Longer' }));
    await fireEvent.click(sheet.getByRole('button', { name: 'Building' }));
    await fireEvent.input(sheet.getByLabelText('Name'), { target: { value: 'Site' } });
    await fireEvent.click(sheet.getByRole('button', { name: 'Save' }));
    expect(container.querySelector('form')).toBeNull();
    await vi.advanceTimersByTimeAsync(400);
    const saves = mock().callsOf('save_config');
    expect(saves).toHaveLength(1);
    expect(saves[0].config.blocks).toEqual([{ ...stored, name: 'Site', kind: 'building', minutes: 75 }]);
    expect(getByRole('button', { name: /Site/ })).toBeTruthy();
  });
});
