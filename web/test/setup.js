import '@testing-library/jest-dom/vitest';
import { afterEach, beforeEach } from 'vitest';
import './mock-bridge.js';

// Every test starts in the main window with the mock's default native state.
beforeEach(() => {
  globalThis.__quellmarkMock.install({ label: 'main' });
});
afterEach(() => {
  globalThis.__quellmarkMock.uninstall();
});

// jsdom has no pointer capture; views that drag call it.
for (const name of ['setPointerCapture', 'releasePointerCapture']) {
  if (!Element.prototype[name]) Element.prototype[name] = function () {};
}
if (!Element.prototype.hasPointerCapture) Element.prototype.hasPointerCapture = () => false;
