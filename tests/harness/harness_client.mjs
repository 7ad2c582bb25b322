// Starts quellmark-harness on a free loopback port for the Chromium programs and speaks its HTTP side: the page
// commands of the main window, the control requests (clock, watch ticks) and the headless shell's state.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';

export async function startHarness(harnessPath, home, { args = [], env = {} } = {}) {
  const child = spawn(harnessPath, ['--port', '0', ...args], {
    env: { ...process.env, HOME: home, ...env },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const first = await new Promise((ok, fail) => {
    const lines = createInterface({ input: child.stdout });
    lines.once('line', ok);
    child.once('exit', (code) => fail(new Error(`harness exited with ${code}`)));
  });
  const m = /^listening on (127\.0\.0\.1:\d+)$/.exec(first);
  if (!m) throw new Error(`unexpected first line: ${first}`);
  const origin = `http://${m[1]}`;
  const post = async (path, body) => (await fetch(origin + path, { method: 'POST', body: JSON.stringify(body) })).json();
  return {
    child,
    origin,
    invoke: (command, commandArgs = {}) => post('/invoke', { label: 'main', command, args: commandArgs }),
    control: (body) => post('/control', body),
    state: async () => (await fetch(origin + '/state')).json(),
    stop: () => child.kill('SIGTERM'),
  };
}
