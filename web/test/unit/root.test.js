import { render } from '@testing-library/svelte';
import { describe, expect, it, vi } from 'vitest';
import RootPage from '../../src/RootPage.svelte';
import { isPagePath, viewForLabel } from '../../src/lib/routing.js';

const views = [
  ['banner', 'BannerView'],
  ['card', 'CardView'],
  ['timer', 'TimerView'],
  ['screen-0', 'ScreenView'],
  ['screen-3', 'ScreenView'],
  ['screen-12', 'ScreenView'],
  ['main', 'AppShell'],
  ['screen', 'AppShell'],
  ['screen0', 'AppShell'],
  ['Timer', 'AppShell'],
  ['big', 'AppShell'],
  ['', 'AppShell'],
];

describe('choosing the view by window label', () => {
  it.each(views)('%j -> %s', (label, view) => expect(viewForLabel(label)).toBe(view));

  it('falls back to the main window without a label', () => {
    expect(viewForLabel(undefined)).toBe('AppShell');
    expect(viewForLabel(null)).toBe('AppShell');
  });

  // Each view's own root element.
  const roots = {
    TimerView: 'main.timer',
    ScreenView: 'main.cover',
    CardView: 'main.card-window',
    BannerView: 'main.wrap',
    AppShell: '.area main, .first-run main',
  };

  it.each([
    ['timer', 'TimerView'],
    ['screen-1', 'ScreenView'],
    ['card', 'CardView'],
    ['banner', 'BannerView'],
    ['main', 'AppShell'],
  ])('the page in window %s draws %s and nothing else', async (label, view) => {
    globalThis.__quellmarkMock.install({ label });
    const { container } = render(RootPage);
    await vi.waitFor(() => expect(container.querySelector(roots[view])).not.toBeNull(), { timeout: 15000 });
    expect(container.querySelectorAll('main')).toHaveLength(1);
  });

  it('reads the label once: a later bridge does not change the view', async () => {
    globalThis.__quellmarkMock.install({ label: 'card' });
    const { container } = render(RootPage);
    globalThis.__quellmarkMock.install({ label: 'timer' });
    await vi.waitFor(() => expect(container.querySelector(roots.CardView)).not.toBeNull(), { timeout: 15000 });
    expect(container.querySelector(roots.TimerView)).toBeNull();
  });

  it('shows the main window when no shell injected a bridge', async () => {
    globalThis.__quellmarkMock.uninstall();
    const { container } = render(RootPage);
    await vi.waitFor(() => expect(container.querySelector(roots.AppShell)).not.toBeNull(), { timeout: 15000 });
  });
});

describe('page paths', () => {
  it.each([
    ['/', true],
    ['/index.html', true],
    ['/other', false],
    ['/index.htm', false],
  ])('%s -> %s', (path, ok) => expect(isPagePath(path)).toBe(ok));
});
