import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { doubleClickTime, shieldReplacements } from '../../src/lib/doubleClick.js';

// A slot whose control a press replaces by another with the same focus key, as ▶ Start by End; `heard` lists the
// clicks that reached a control's own handler.
function slot() {
  const heard = [];
  const host = document.createElement('div');
  document.body.append(host);
  /** @param {string} name @param {string | null} key */
  const control = (name, key = 'act-b1') => {
    const b = document.createElement('button');
    b.textContent = name;
    if (key !== null) b.setAttribute('data-focus-key', key);
    b.addEventListener('click', () => heard.push(name));
    host.append(b);
    return b;
  };
  return { heard, host, control };
}

let stop = () => {};
beforeEach(() => {
  vi.useFakeTimers();
  stop = shieldReplacements();
});
afterEach(() => {
  stop();
  document.body.replaceChildren();
  vi.useRealTimers();
});

describe('a control that takes the place of the one just pressed', () => {
  // [case, the desktop's double-click time (0: not told), ms between the presses, what the second press does]
  it.each([
    ['a double click 80 ms apart', 0, 80, 'ignored'],
    ['a double click 450 ms apart', 0, 450, 'ignored'],
    ['two presses 499 ms apart', 0, 499, 'ignored'],
    ['a press half a second later', 0, 500, 'heard'],
    ['a desktop that says 300 ms: the floor holds', 300, 450, 'ignored'],
    ['a desktop that says 800 ms, 700 ms apart', 800, 700, 'ignored'],
    ['a desktop that says 800 ms, 800 ms apart', 800, 800, 'heard'],
  ])('%s', (_, told, gap, outcome) => {
    globalThis.__quellmarkMock.install({ label: 'main', doubleClickMs: told });
    const { heard, control } = slot();
    const start = control('Start');
    start.click();
    start.remove();
    const end = control('End');
    vi.advanceTimersByTime(gap);
    end.click();
    expect(heard).toEqual(outcome === 'heard' ? ['Start', 'End'] : ['Start']);
  });

  it('ignores a press from the keyboard as it does a click, and answers once the time is over', () => {
    const { heard, control } = slot();
    const start = control('Start');
    start.click();
    start.remove();
    const end = control('End');
    end.focus();
    vi.advanceTimersByTime(100);
    // Enter on a button is a click without a pointer; the shielded one sends its form nothing either.
    const enter = new MouseEvent('click', { bubbles: true, cancelable: true, detail: 0 });
    end.dispatchEvent(enter);
    expect([heard, enter.defaultPrevented]).toEqual([['Start'], true]);
    vi.advanceTimersByTime(doubleClickTime());
    end.click();
    expect(heard).toEqual(['Start', 'End']);
  });

  it('leaves alone the pressed control itself, one with its key beside it, others and those without a key', () => {
    const { heard, control } = slot();
    const start = control('Start');
    const beside = control('Start too');
    const other = control('Tick done', 'act-b2');
    const plain = control('Plain', null);
    start.click();
    start.click();
    beside.click();
    other.click();
    plain.click();
    expect(heard).toEqual(['Start', 'Start', 'Start too', 'Tick done', 'Plain']);
  });

  it('takes a press on it after a press elsewhere: the two are no double press', () => {
    const { heard, control } = slot();
    const name = control('Thesis', 'block-b1');
    name.click();
    name.remove();
    control('Day after', null).click();
    control('Thesis', 'block-b1').click();
    expect(heard).toEqual(['Thesis', 'Day after', 'Thesis']);
  });
});

describe("the pointer's next click on the spot of a control that went", () => {
  // Answers whether the event went ahead as usual (nothing prevented its default).
  const send = (type, el, [detail, x, y]) =>
    el.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, detail, clientX: x, clientY: y }));
  const click = (el, at) => send('click', el, at);
  // [case, the first click and the second, each [detail (0: by a key), x, y], ms between them, what the second does]
  it.each([
    ['the second of a double click, on what lies there now', [1, 100, 100], [2, 100, 100], 80, 'ignored'],
    ['5 px off each way, 450 ms later', [1, 100, 100], [2, 105, 95], 450, 'ignored'],
    ['6 px off: another spot', [1, 100, 100], [2, 106, 100], 80, 'heard'],
    ['half a second later', [1, 100, 100], [1, 100, 100], 500, 'heard'],
    ['a press by a key, on what has the focus', [1, 100, 100], [0, 0, 0], 80, 'heard'],
    ['a click after a press by a key', [0, 0, 0], [1, 0, 0], 80, 'heard'],
  ])('%s', (_, first, second, gap, outcome) => {
    const { heard, control } = slot();
    const start = control('Start');
    const under = control('Card', null);
    click(start, first);
    start.remove();
    vi.advanceTimersByTime(gap);
    // A pointer's button goes down first: an ignored one selects no word and moves no focus.
    const down = second[0] > 0 ? send('mousedown', under, second) : true;
    click(under, second);
    expect([heard, down]).toEqual(outcome === 'heard' ? [['Start', 'Card'], true] : [['Start'], false]);
  });
});
