// Which view a window shows, decided once from its label.

/** The view for a window label: the companion windows have their own; any other label is the main window. */
export function viewForLabel(label) {
  switch (label) {
    case 'banner':
      return 'BannerView';
    case 'card':
      return 'CardView';
    case 'timer':
      return 'TimerView';
    default:
      return typeof label === 'string' && label.startsWith('screen-') ? 'ScreenView' : 'AppShell';
  }
}

/** Only the page itself is served; any other path shows the error page. */
export function isPagePath(pathname) {
  return pathname === '/' || pathname === '/index.html' || pathname === '';
}
