import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { BANNER_TEXT, api, apiTable, bannerText } from '../../src/lib/api.js';
import { invoke } from '../../src/lib/bridge.js';
import { DRAG_REGION, shellCommands } from '../../src/lib/shell.js';

const mock = () => globalThis.__quellmarkMock.current;

// The native command table, read from its source: each command's name and the argument keys its body reads,
// in reading order (the body is inline in the table or a named function).
const appDir = join(import.meta.dirname, '..', '..', '..', 'src', 'app');
const nativeSource = readFileSync(join(appDir, 'commands.cpp'), 'utf8');
// The named bodies live in commands.cpp or in a file of their own group beside it (account_commands.cpp).
const bodySources = readdirSync(appDir)
  .filter((name) => name.endsWith('commands.cpp'))
  .map((name) => readFileSync(join(appDir, name), 'utf8'))
  .join('\n');
const READ = /\.(?:string|boolean|optional_string|mode|optional_mode|category|config|optional_config)\("(\w+)"\)/g;
const keysIn = (text) => [...text.matchAll(READ)].map((m) => m[1]);
function bodyOf(fn) {
  const found = new RegExp(`\\nAnswer ${fn}\\([^)]*\\) \\{([\\s\\S]*?)\\n\\}`).exec(bodySources);
  if (!found) throw new Error(`no *commands.cpp has a body ${fn}`);
  return found[1];
}
const tableStart = nativeSource.indexOf('kCommands[] = {');
const tableText = nativeSource.slice(tableStart, nativeSource.indexOf('\n};', tableStart));
const native = new Map(
  [...tableText.matchAll(/\{"(\w+)", Runs::\w+,([\s\S]*?)(?=\n {4}\{"|$)/g)].map(([, name, body]) => {
    const fn = /^\s*(\w+)\},?\s*$/.exec(body)?.[1];
    return [name, keysIn(fn ? bodyOf(fn) : body)];
  }),
);

// The shell's facility names, read from the native bridge's header, and the script that starts window drags.
const webviewDir = join(import.meta.dirname, '..', '..', '..', 'src', 'webview');
const nativeFacilities = [
  ...readFileSync(join(webviewDir, 'bridge.hpp'), 'utf8').matchAll(/std::string_view kShell\w+ = "(shell:\w+)";/g),
].map((m) => m[1]);
const bridgeSource = readFileSync(join(webviewDir, 'bridge.cpp'), 'utf8');

describe('api', () => {
  it('has one method per native command but banner_text, each sending the keys the native side reads', () => {
    const commands = apiTable.map(([, command]) => command);
    expect([...native.keys()].filter((c) => c !== BANNER_TEXT).sort()).toEqual([...commands].sort());
    expect(apiTable.map(([method, command, keys]) => [method, command, [...keys]])).toEqual(
      apiTable.map(([method, command]) => [method, command, native.get(command)]),
    );
    expect(Object.keys(api).sort()).toEqual(apiTable.map(([method]) => method).sort());
    expect(native.get(BANNER_TEXT)).toEqual([]);
  });

  it('asks for the banner text outside `api`, without arguments', async () => {
    await bannerText();
    expect(mock().calls).toEqual([{ command: BANNER_TEXT, args: {} }]);
    expect(api).not.toHaveProperty('bannerText');
  });

  it.each(apiTable)('%s sends %s with exactly its keys, values as passed', async (method, command, keys) => {
    // Distinct values of several JSON types, so a swapped or dropped key shows.
    const values = keys.map((k, i) => (i % 2 ? { n: i, key: k } : `${k}-value`));
    // The mock may refuse such made-up values; only what was sent matters here.
    await api[method](...values).catch(() => {});
    expect(mock().calls).toEqual([{ command, args: Object.fromEntries(keys.map((k, i) => [k, values[i]])) }]);
  });

  it('sends an empty object for a method without parameters', async () => {
    await api.version();
    expect(mock().calls).toEqual([{ command: 'version', args: {} }]);
  });

  it('passes the start-together mode as given: a mode, null, or left out', async () => {
    await api.startToo('studying');
    await api.startToo(null);
    await api.startToo();
    expect(mock().callsOf('partner_start_too')).toEqual([{ mode: 'studying' }, { mode: null }, {}]);
  });

  it('resolves with the JSON answer', async () => {
    mock().answer('day_summary', (args) => ({ focused_min: 12, day: args.day }));
    await expect(api.daySummary('2026-03-07')).resolves.toEqual({ focused_min: 12, day: '2026-03-07' });
    await expect(api.version()).resolves.toBe('0.3.0');
  });

  it('rejects with exactly the native failure text, and does not retry', async () => {
    mock().fail('block_start', 'No such block');
    await expect(api.blockStart('x')).rejects.toBe('No such block');
    expect(mock().callsOf('block_start')).toHaveLength(1);
  });

  it('lets answers complete in any order', async () => {
    const held = mock().hold('get_config');
    const first = api.getConfig();
    const second = api.version();
    await expect(second).resolves.toBe('0.3.0');
    held.resolve({ onboarded: true });
    await expect(first).resolves.toEqual({ onboarded: true });
  });
});

describe('the shell facilities', () => {
  it('are named as the native bridge names them, and the drag handle carries the attribute its script looks for', () => {
    expect(nativeFacilities).toEqual(expect.arrayContaining(Object.values(shellCommands)));
    expect(bridgeSource).toContain(`hasAttribute('${DRAG_REGION}')`);
  });

  it('are each answered by the bridge mock', async () => {
    const unknown = [];
    for (const command of nativeFacilities) {
      await invoke(command, { url: 'https://example.com' }).catch((e) => String(e).includes('not found') && unknown.push(command));
    }
    expect(unknown).toEqual([]);
  });
});

describe('the bridge mock', () => {
  it('answers every app command the page can send, and refuses an unknown one as the shell does', async () => {
    const unknown = [];
    for (const command of [...apiTable.map((r) => r[1]), BANNER_TEXT]) {
      await invoke(command, {}).catch((e) => String(e).includes('not found') && unknown.push(command));
    }
    expect(unknown).toEqual([]);
    await expect(invoke('no_such_command', {})).rejects.toBe('Command no_such_command not found');
  });
});
