import { render, screen } from '@testing-library/svelte';
import { describe, expect, it } from 'vitest';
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

  it.each([
    ['timer', 'TimerView'],
    ['screen-1', 'ScreenView'],
    ['card', 'CardView'],
    ['banner', 'BannerView'],
    ['main', 'AppShell'],
  ])('the page in window %s draws %s and nothing else', (label, view) => {
    globalThis.__quellmarkMock.install({ label });
    const { container } = render(RootPage);
    expect(screen.getByText(view, { exact: false })).toBeInTheDocument();
    expect(container.querySelectorAll('main')).toHaveLength(1);
  });

  it('draws the timer pill, not the big timer, in the timer window', () => {
    globalThis.__quellmarkMock.install({ label: 'timer' });
    render(RootPage);
    expect(screen.getByText('TimerView')).toBeInTheDocument();
  });

  it('reads the label once: a later bridge does not change the view', () => {
    globalThis.__quellmarkMock.install({ label: 'card' });
    const { container } = render(RootPage);
    globalThis.__quellmarkMock.install({ label: 'timer' });
    expect(container.textContent).toContain('CardView');
  });

  it('shows the main window when no shell injected a bridge', () => {
    globalThis.__quellmarkMock.uninstall();
    render(RootPage);
    expect(screen.getByText('AppShell')).toBeInTheDocument();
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
