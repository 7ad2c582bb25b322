// Application icons by bundle path, asked of the native side at most once per path for the life of the page: every
// tile that shows the same application waits on the same answer. A failed call is kept as no icon.
import { api } from '../lib/api.js';

const cache = new Map();

const PNG = 'data:image/png;base64,';

/** The icon of the bundle at `path`: a PNG data URL, or null when there is none (or the answer is anything else). */
export function iconFor(path) {
  if (!cache.has(path)) {
    cache.set(
      path,
      api.appIcon(path).then(
        (url) => (typeof url === 'string' && url.startsWith(PNG) && url.length > PNG.length ? url : null),
        () => null,
      ),
    );
  }
  return cache.get(path);
}

/** Forgets every icon; only tests start a fresh page this way. */
export function clearIconCache() {
  cache.clear();
}
