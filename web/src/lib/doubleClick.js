// A double click, or two presses of Enter a moment apart, is one act to its user. Where a press puts another control
// in the pressed one's place (End after ▶ Start, "✓ done" after "Tick done", Take back after Add), the second click
// or Enter lands on that new control and would answer what it asks: end the session just started, undo the tick. The
// control that takes a place carries the `data-focus-key` of the one it replaced (so that the focus finds it, see
// keepFocus.js); for a double click's time after a press on one control that has since gone, the next click on
// another control with its key, by a pointer or by a key, is ignored. So is the pointer's next click on the spot of
// the first, whatever is there now (a block's ▶ that went with the start it made leaves its card under the pointer,
// which would open the block over the session just started), its button's press included: it selects no word and
// moves no focus. The same control pressed again, one beside a pressed control that stays, or a press after one
// elsewhere, is no such second press.
// A question that a press brings (the end's "End …?" card) comes under that press's pointer or keyboard as well: it
// takes no answer for a double click's time after it shows (`questionShown`). The page can only tell when it handles
// a press, and a busy window reads a press late: the second half of a double press would come to the page after the
// guard's time, and a deliberate answer, made well after the question came, within it of the moment the page got
// round to showing the question. In the real window the native shell therefore judges a question's answering presses
// itself, by when the user made them, before the page gets them (`guardQuestionPresses`), and the page leaves them to
// it; the page's guard stays for a page the shell does not hold (a browser's).
// A control that takes a pressed one's place judges the next click by its event's time, which in the real window is
// the window system's time of the press, however late the page handles it.

import { bridgeDoubleClickMs } from './bridge.js';
import { guardPresses } from './shell.js';

/** Never shorter than this, whatever the desktop says: two presses of a double press can lie this far apart. */
export const DOUBLE_CLICK_FLOOR_MS = 500;

/** How far apart, in CSS pixels each way, the two clicks of a double click may lie: about a desktop's own allowance. */
const DOUBLE_CLICK_SPOT_PX = 5;

/** The desktop's double-click time in milliseconds, at least the floor. */
export const doubleClickTime = () => Math.max(DOUBLE_CLICK_FLOOR_MS, bridgeDoubleClickMs());

// Now, on the scale of the input events' own times rather than the page's clock, which may be someone else's (a
// test's): an event made now carries it.
const inputNow = () => new Event('now').timeStamp;

/**
 * Marks a question as shown now. Answers a function that tells whether a press made now comes within a double
 * click's time of its showing: the second half of the double press that brought it, which is no answer to it.
 */
export function questionShown() {
  const at = inputNow();
  return () => inputNow() - at < doubleClickTime();
}

/**
 * Has the native shell hold the Enter, Escape and pointer presses on this window made within a double click's time of
 * the arrival of each question that `event` brings (a payload whose `kind` is one of `kinds`). Answers whether the
 * window judges them itself: the page then takes what it lets through as answers.
 * @param {string} event
 * @param {readonly string[]} kinds
 * @returns {Promise<boolean>}
 */
export function guardQuestionPresses(event, kinds) {
  return guardPresses(event, [...kinds], doubleClickTime()).then(
    (judged) => judged === true,
    () => false,
  );
}

// Where a pointer pressed, or null for a click by a key (Enter, Space): its detail, the pointer's click count, is 0.
/** @param {MouseEvent} e */
const spotOf = (e) => (e.detail > 0 ? { x: e.clientX, y: e.clientY } : null);

/** Starts shielding the controls that take a pressed one's place on `doc`; answers the function that stops it. */
export function shieldReplacements(doc = document) {
  /** The last click the page took: its keyed control, if any, its time and, for a pointer's click, its spot. */
  /** @type {{ key: string, el: Element, at: number, spot: { x: number, y: number } | null } | null} */
  let pressed = null;
  /** Whether `e`, a pointer's button going down or a click, is the second half of a double press. */
  /** @param {MouseEvent} e */
  const second = (e) => {
    // Event times, not the clock: a page's clock may be someone else's (a test's), the event's is the input's own.
    if (!pressed || pressed.el.isConnected || e.timeStamp - pressed.at >= doubleClickTime()) return false;
    const el = e.target instanceof Element ? e.target.closest('[data-focus-key]') : null;
    if (el && el.getAttribute('data-focus-key') === pressed.key) return true;
    const spot = spotOf(e);
    return (
      spot !== null &&
      pressed.spot !== null &&
      Math.abs(spot.x - pressed.spot.x) <= DOUBLE_CLICK_SPOT_PX &&
      Math.abs(spot.y - pressed.spot.y) <= DOUBLE_CLICK_SPOT_PX
    );
  };
  /** @param {MouseEvent} e */
  const down = (e) => {
    if (second(e)) e.preventDefault();
  };
  /** @param {MouseEvent} e */
  const click = (e) => {
    if (second(e)) {
      e.preventDefault();
      e.stopImmediatePropagation();
      return;
    }
    const el = e.target instanceof Element ? e.target.closest('[data-focus-key]') : null;
    pressed = el ? { key: el.getAttribute('data-focus-key') ?? '', el, at: e.timeStamp, spot: spotOf(e) } : null;
  };
  doc.addEventListener('mousedown', down, true);
  doc.addEventListener('click', click, true);
  return () => {
    doc.removeEventListener('mousedown', down, true);
    doc.removeEventListener('click', click, true);
  };
}
