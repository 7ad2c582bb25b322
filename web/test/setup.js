import '@testing-library/jest-dom/vitest';
import { afterEach, beforeEach } from 'vitest';
import { isSvelteWarning } from './browser/checks.js';
import './mock-bridge.js';

// Every test starts in the main window with the mock's default native state.
beforeEach(() => {
  globalThis.__quellmarkMock.install({ label: 'main' });
});
afterEach(() => {
  globalThis.__quellmarkMock.uninstall();
});

// A warning from Svelte fails the test that printed it.
const svelteWarnings = [];
const warn = console.warn.bind(console);
console.warn = (...args) => {
  const text = String(args[0] ?? '');
  if (isSvelteWarning(text)) svelteWarnings.push(text.replaceAll('%c', ''));
  warn(...args);
};
afterEach(() => {
  if (svelteWarnings.length > 0) throw new Error(`Svelte warned:\n${svelteWarnings.splice(0).join('\n')}`);
});

// jsdom has no pointer capture; views that drag call it.
for (const name of ['setPointerCapture', 'releasePointerCapture']) {
  if (!Element.prototype[name]) Element.prototype[name] = function () {};
}
if (!Element.prototype.hasPointerCapture) Element.prototype.hasPointerCapture = () => false;
