// A double click, or a double Enter, is one act: where the first press brings a question or takes its control away,
// the second lands on what came instead and must answer nothing. Each press is timed as the page's guard times it: a
// trial whose presses the page took further apart than INSIDE_MS (a busy machine) is no double press, and goes again.
// What is to answer comes a second and a half after what it answers, well outside the guard.
import { MONDAY as NOW, mondayConfig, mondayRunning } from './page-fixtures.js';
import { planBlock } from '../fixtures.js';

const MAIN = { width: 880, height: 620 };
const TRIALS = 5;
// Well inside the page's double-click time (500 ms at the least), which reads its clock a moment after the listeners
// below.
const INSIDE_MS = 450;
const LATER_MS = 1500;

// Counts the clicks and the key presses the page takes, by their events' own times: the times a control that took
// another's place judges them by.
const countPresses = (page) =>
  page.evaluate(() => {
    globalThis.__presses = [];
    for (const type of ['click', 'keydown']) addEventListener(type, (e) => globalThis.__presses.push(e.timeStamp), true);
  });
const pressesSeen = (page) => page.evaluate(() => globalThis.__presses);
// A question's guard judges a press by when the page handles it, on the events' scale: the page's own clock may be the
// test's. Counts when the page handles each press from now on.
const countHandled = (page) =>
  page.evaluate(() => {
    globalThis.__handled = [];
    for (const type of ['mousedown', 'mouseup', 'click', 'keydown'])
      addEventListener(type, () => globalThis.__handled.push(new Event('now').timeStamp), true);
  });
// How long after `since` (a time on the events' scale) the page handled the last press.
const lastHandledAfter = (page, since) => page.evaluate((since) => Math.max(...globalThis.__handled) - since, since);
// Waits until `ms` have gone by since `since` on the events' scale.
const untilAfter = async (page, since, ms) => {
  const gone = await page.evaluate(() => new Event('now').timeStamp);
  await page.waitForTimeout(Math.max(0, since + ms - gone));
};
const calls = (page, commands) =>
  page.evaluate((commands) => commands.map((c) => globalThis.__quellmarkMock.current.callsOf(c)), commands);

export default async function doublePressChecks({ check, openWindow, assert, assertEqual, win, defaults }) {
  // Runs `trial` (which answers how far apart the page took its two presses) until one is a double press.
  const asDoublePress = async (trial) => {
    let seen = Infinity;
    for (let i = 0; i < TRIALS && seen >= INSIDE_MS; i += 1) seen = await trial();
    assert(seen < INSIDE_MS, `no trial of ${TRIALS} pressed twice within ${INSIDE_MS} ms (last: ${seen} ms)`);
  };
  const inWindow = async (label, state, use) => {
    const size = label === 'main' ? { viewport: MAIN } : {};
    const { page, errors } = await openWindow({ ...win(label), ...size }, state, { clock: NOW });
    try {
      const seen = await use(page);
      assertEqual(errors, [], 'page errors');
      return seen;
    } finally {
      await page.close();
    }
  };

  // A block's round ▶ in its kind's view goes once the session it started runs, and the block's card, which opens the
  // block on a click, is what lies under the pointer then. The second click of the double click opens nothing and
  // selects no word; a click on the card a double click's time later opens it.
  const day = [planBlock({ id: 'thesis', name: 'Thesis', kind: 'studying', start: '10:00', minutes: 60 })];
  for (const gap of [80, 200, 350]) {
    await check(`a double click ${gap} ms apart on a block's ▶ in its kind's view starts once and opens nothing`, () =>
      asDoublePress(() =>
        inWindow('main', { config: mondayConfig(defaults, day) }, async (page) => {
          await page.locator('.sidebar button').filter({ hasText: 'Studying' }).first().click();
          await page.evaluate((s) =>
            globalThis.__quellmarkMock.current.answer('block_start', (_, c) => {
              c.state.status = s;
              setTimeout(() => c.emit('session', s));
              return null;
            }),
          mondayRunning);
          const play = page.getByRole('button', { name: 'Start Thesis', exact: true });
          const box = await play.boundingBox();
          const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
          await countPresses(page);
          const first = Date.now();
          await page.mouse.click(x, y);
          await page.locator('.card.live').waitFor({ timeout: 5000 });
          const under = await page.evaluate(([x, y]) => {
            const el = document.elementFromPoint(x, y);
            return el?.closest('button') ? 'a button' : el?.closest('.blk') ? "the block's card" : 'something else';
          }, [x, y]);
          assertEqual(under, "the block's card", 'under the pointer once the session runs');
          await page.waitForTimeout(Math.max(0, gap - (Date.now() - first)));
          await page.mouse.down({ clickCount: 2 });
          await page.mouse.up({ clickCount: 2 });
          const presses = await pressesSeen(page);
          const seen = presses[1] - presses[0];
          if (seen >= INSIDE_MS) return seen;
          await page.waitForTimeout(300);
          const [starts] = await calls(page, ['block_start']);
          const selected = await page.evaluate(() => String(getSelection()));
          const editors = await page.locator('.sheet').count();
          assertEqual([starts.length, editors, selected], [1, 0, ''], `starts, editors, words selected, ${Math.round(seen)} ms apart`);
          await untilAfter(page, presses[0], LATER_MS);
          await page.mouse.click(x, y);
          await page.getByText('Edit block').waitFor({ timeout: 5000 });
          return seen;
        }),
      ),
    );
  }

  // The end's question, a card of its own window, takes no answer for a double click's time after it shows: not the
  // second click of a double click on the target card's "End session", which brings it in that card's place, nor an
  // Enter in its note, which is where the keyboard is when it comes. It keeps the typed note and answers after that.
  const END = { kind: 'end', project: 'Thesis', minutes: 65, target_minutes: 90, note: null };
  const TARGET = { kind: 'target', project: 'Thesis', minutes: 95 };
  for (const [how, gaps] of [['click', [80, 200, 350]], ['Enter', [80, 200, 350]]]) {
    for (const gap of gaps) {
      const what =
        how === 'click' ? `a double click ${gap} ms apart on the target card's "End session"` : `Enter ${gap} ms after it shows`;
      await check(`the end's question answers nothing to ${what}, and answers a moment later`, () =>
        asDoublePress(() =>
          inWindow('card', {}, async (page) => {
            await page.waitForFunction(() => globalThis.__quellmarkMock.current.listenerCount('card') > 0);
            // The question's arrival on the events' scale, taken as it is handed to the page.
            await page.evaluate((end) => {
              const mock = globalThis.__quellmarkMock.current;
              globalThis.__ask = () => ((globalThis.__shown = new Event('shown').timeStamp), mock.emit('card', end));
              mock.answer('session_request_end', () => (globalThis.__ask(), null));
            }, END);
            let first = Date.now();
            if (how === 'click') {
              await page.evaluate((t) => globalThis.__quellmarkMock.current.emit('card', t), TARGET);
              const box = await page.getByRole('button', { name: 'End session' }).boundingBox();
              first = Date.now();
              await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
              await page.locator('textarea').waitFor({ timeout: 5000 });
              await countHandled(page);
              await page.waitForTimeout(Math.max(0, gap - (Date.now() - first)));
              await page.mouse.down({ clickCount: 2 });
              await page.mouse.up({ clickCount: 2 });
            } else {
              await countHandled(page);
              await page.evaluate(() => globalThis.__ask());
              await page.waitForFunction(() => document.activeElement instanceof HTMLTextAreaElement, null, { timeout: 5000 });
              await page.keyboard.insertText('ch. 4');
              await page.waitForTimeout(Math.max(0, gap - (Date.now() - first)));
              await page.keyboard.press('Enter');
            }
            const shown = await page.evaluate(() => globalThis.__shown);
            const seen = await lastHandledAfter(page, shown);
            if (seen >= INSIDE_MS) return seen;
            await page.waitForTimeout(300);
            const [ends, closes] = await calls(page, ['session_end', 'card_close']);
            assertEqual([ends, closes.length], [[], 0], `answers, the last press ${Math.round(seen)} ms after the question`);
            const at = await page.evaluate(() => [document.querySelector('h1')?.textContent, document.activeElement?.tagName]);
            assertEqual(at, ['End Thesis?', 'TEXTAREA'], 'the question and the focus');
            await untilAfter(page, shown, LATER_MS);
            await page.keyboard.press('Enter');
            const ended = () => globalThis.__quellmarkMock.current.callsOf('session_end').length === 1;
            await page.waitForFunction(ended, null, { timeout: 5000 });
            const [sent] = await calls(page, ['session_end']);
            assertEqual(sent, [{ note: how === 'click' ? null : 'ch. 4' }], 'the end sent');
            return seen;
          }),
        ),
      );
    }
  }
  // The question up, asked again a moment after some typing (End pressed again, the tray's "End session…"), keeps
  // the text and the keyboard; the second click of the double click that asked it lands on the card inside its double
  // click's time, on the heading or on a button, and answers nothing and moves nothing: what is typed next goes on in
  // the field, and Enter a moment later sends it all.
  const ALLOW = { kind: 'allow', project: 'Thesis' };
  for (const [card, spot, after] of [
    [END, 'heading', 300],
    [END, 'Keep going', 1500],
    [ALLOW, 'heading', 1500],
    [ALLOW, 'Cancel', 300],
  ]) {
    const question = card === END ? "the end's question" : '"10 min out"\'s question';
    await check(`${question} asked again ${after} ms after typing keeps the text, and a click on its ${spot} then moves nothing`, () =>
      asDoublePress(() =>
        inWindow('card', {}, async (page) => {
          await page.waitForFunction(() => globalThis.__quellmarkMock.current.listenerCount('card') > 0);
          await page.evaluate((c) => globalThis.__quellmarkMock.current.emit('card', c), card);
          await page.waitForFunction(() => document.activeElement?.matches('textarea, input'), null, { timeout: 5000 });
          await page.keyboard.type('draft intro');
          await page.waitForTimeout(after);
          const target = spot === 'heading' ? page.locator('h1') : page.getByRole('button', { name: spot });
          const box = await target.boundingBox();
          // The question's time, on the events' scale, as it is handed to the page.
          await countHandled(page);
          const asked = await page.evaluate((c) => {
            const at = new Event('asked').timeStamp;
            globalThis.__quellmarkMock.current.emit('card', { ...c, minutes: 66 });
            return at;
          }, card);
          await page.waitForTimeout(200);
          await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2, { clickCount: 2 });
          const seen = await lastHandledAfter(page, asked);
          if (seen >= INSIDE_MS) return seen;
          await page.keyboard.type(' page 4');
          const text = 'draft intro page 4';
          const field = await page.evaluate(() => [document.activeElement?.tagName, document.activeElement?.value]);
          const tag = card === END ? 'TEXTAREA' : 'INPUT';
          assertEqual(field, [tag, text], `the focus and the text, the click ${Math.round(seen)} ms after the question`);
          await untilAfter(page, asked, LATER_MS);
          await page.keyboard.press('Enter');
          const command = card === END ? 'session_end' : 'session_allow';
          await page.waitForFunction((c) => globalThis.__quellmarkMock.current.callsOf(c).length > 0, command, { timeout: 5000 });
          const [sent, closes] = await calls(page, [command, 'card_close']);
          const want = card === END ? { note: text } : { reason: text };
          assertEqual([sent, closes.length], [[want], 0], `answers, the click ${Math.round(seen)} ms after the question`);
          return seen;
        }),
      ),
    );
  }
}
