// Checks over the page's source that no single behaviour test would catch.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { describe, expect, it } from 'vitest';

const SRC = join(import.meta.dirname, '..', '..', 'src');

function files(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? files(path) : [path];
  });
}
const sources = files(SRC).map((path) => ({ path: relative(SRC, path), text: readFileSync(path, 'utf8') }));

describe('page source', () => {
  it('reaches the native bridge object only through the bridge module', () => {
    const touching = sources.filter((f) => f.text.includes('__QUELLMARK__')).map((f) => f.path);
    expect(touching).toEqual(['lib/bridge.js']);
  });

  it('never renders outside text as markup', () => {
    const offenders = sources.filter((f) => /\{@html|innerHTML|outerHTML|insertAdjacentHTML/.test(f.text));
    expect(offenders.map((f) => f.path)).toEqual([]);
  });
});
