// A double click, or two presses of Enter a moment apart, is one act to its user. Where a press puts another control
// in the pressed one's place (End after ▶ Start, "✓ done" after "Tick done", Take back after Add), the second click
// or Enter lands on that new control and would answer what it asks: end the session just started, undo the tick. The
// control that takes a place carries the `data-focus-key` of the one it replaced (so that the focus finds it, see
// keepFocus.js); for a double click's time after a press on one control that has since gone, the next click on
// another control with its key, by a pointer or by a key, is ignored. The same control pressed again, one beside a
// pressed control that stays, or a press after one elsewhere, is no such second press.

import { bridgeDoubleClickMs } from './bridge.js';

/** Never shorter than this, whatever the desktop says: two presses of a double press can lie this far apart. */
export const DOUBLE_CLICK_FLOOR_MS = 500;

/** The desktop's double-click time in milliseconds, at least the floor. */
export const doubleClickTime = () => Math.max(DOUBLE_CLICK_FLOOR_MS, bridgeDoubleClickMs());

/** Starts shielding the controls that take a pressed one's place on `doc`; answers the function that stops it. */
export function shieldReplacements(doc = document) {
  /** The last click the page took: its keyed control, if any, and its time. */
  /** @type {{ key: string, el: Element, at: number } | null} */
  let pressed = null;
  /** @param {MouseEvent} e */
  const click = (e) => {
    const el = e.target instanceof Element ? e.target.closest('[data-focus-key]') : null;
    const key = el?.getAttribute('data-focus-key') ?? '';
    const replaced = el && pressed && pressed.key === key && pressed.el !== el && !pressed.el.isConnected;
    // Event times, not the clock: a page's clock may be someone else's (a test's), the event's is the input's own.
    if (replaced && e.timeStamp - pressed.at < doubleClickTime()) {
      e.preventDefault();
      e.stopImmediatePropagation();
      return;
    }
    pressed = el ? { key, el, at: e.timeStamp } : null;
  };
  doc.addEventListener('click', click, true);
  return () => doc.removeEventListener('click', click, true);
}
