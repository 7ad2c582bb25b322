// Starts quellmark-harness on a free loopback port for the Chromium programs and speaks its HTTP side: the page
// commands of the main window, the control requests (clock, watch ticks) and the headless shell's state.
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { createInterface } from 'node:readline';

// Each check stops its harness when it ends or throws; one that is killed outright runs no `finally`: under setpriv,
// as the session scripts start theirs, the kernel then ends the harness with it.
const pdeathsig = existsSync('/usr/bin/setpriv') ? ['/usr/bin/setpriv', '--pdeathsig', 'KILL', '--'] : [];

export async function startHarness(harnessPath, home, { args = [], env = {} } = {}) {
  const [command, ...rest] = [...pdeathsig, harnessPath, '--port', '0', ...args];
  const child = spawn(command, rest, {
    env: { ...process.env, HOME: home, ...env },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const first = await new Promise((ok, fail) => {
    const lines = createInterface({ input: child.stdout });
    lines.once('line', ok);
    child.once('exit', (code) => fail(new Error(`harness exited with ${code}`)));
  });
  const m = /^listening on (127\.0\.0\.1:\d+)$/.exec(first);
  if (!m) {
    // Running on, it would hold this program up through its output pipe.
    child.kill('SIGKILL');
    throw new Error(`unexpected first line: ${first}`);
  }
  const origin = `http://${m[1]}`;
  const post = async (path, body) => (await fetch(origin + path, { method: 'POST', body: JSON.stringify(body) })).json();
  const state = async () => (await fetch(origin + '/state')).json();
  return {
    child,
    origin,
    invoke: (command, commandArgs = {}) => post('/invoke', { label: 'main', command, args: commandArgs }),
    control: (body) => post('/control', body),
    state,
    // The harness's clock starts at the real time: a check that depends on the time of day moves it on to the next
    // HH:MM of the core's zone, as a machine asleep until then would (wall time moves, uptime stands), so that it
    // sees the same day whenever it runs. Answers the core's wall time then, in seconds.
    sleepUntil: async (hour, minute) => {
      const { wall_secs: wall, zone } = (await state()).clock;
      const [hh, mm, ss] = new Intl.DateTimeFormat('en-GB', { timeZone: zone, hour: '2-digit', minute: '2-digit', second: '2-digit', hourCycle: 'h23' })
        .format(new Date(wall * 1000))
        .split(':')
        .map(Number);
      const wait = ((((hour * 60 + minute) * 60 - (hh * 3600 + mm * 60 + ss)) % 86400) + 86400) % 86400;
      const moved = await post('/control', { action: 'sleep', seconds: wait });
      if (!moved.ok) throw new Error(`the harness's clock did not move: ${JSON.stringify(moved)}`);
      return (await state()).clock.wall_secs;
    },
    // Answers once the harness has exited: its last writes are over, and its HOME may go.
    stop: () => {
      if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
      const exited = new Promise((ok) => child.once('exit', ok));
      child.kill('SIGTERM');
      return exited;
    },
  };
}
