// Focus never falls to the page's body when an action takes away the control that had it (a ticked block's button
// swaps, a removed row goes, a step or a view is replaced): a keyboard user would have to start again from the top.
// The control that takes its place carries the same `data-focus-key` and gets the focus back; without one, the
// nearest control that was beside it in its view and is still there does, the next one first; where none is left,
// the shown view's first control, which is where a view that moved on to its next step (a form that gave way to the
// next one) has that step. Only then a control beside the view, such as the sidebar's. A dialog gives focus back by
// itself (Shade), so this waits until the view has drawn.

/** What may take the keyboard's focus; `isTabStop` tells which of them Tab stops at. */
export const FOCUSABLE = 'button, [href], input, select, textarea, [tabindex]';

/** @param {Element | null} el @returns {el is HTMLElement} */
export const isTabStop = (el) => el instanceof HTMLElement && el.tabIndex >= 0 && !(/** @type {any} */ (el).disabled);

/** The control that carries `data-focus-key` `key`, or null. */
export const keyedControl = (key, doc = document) => doc.querySelector(`[data-focus-key="${CSS.escape(key)}"]`);

/** @param {Element | null} el */
const canTake = (el) => isTabStop(el) && el.isConnected && !el.closest('[inert]') && el.getClientRects().length > 0;

/** Starts keeping the focus on `doc` for the page's life. */
export function keepFocus(doc = document) {
  /** @type {{ el: HTMLElement, key: string | null, near: HTMLElement[], beside: HTMLElement[] } | null} */
  let last = null;

  doc.addEventListener('focusin', (e) => {
    const el = e.target;
    if (!(el instanceof HTMLElement)) return;
    const stops = /** @type {HTMLElement[]} */ ([...doc.querySelectorAll(FOCUSABLE)].filter(canTake));
    const at = stops.indexOf(el);
    const around = at < 0 ? [] : [...stops.slice(at + 1), ...stops.slice(0, at).reverse()];
    // Outside a view (the sidebar) everything around counts as near.
    const view = el.closest('main');
    const near = view ? around.filter((s) => view.contains(s)) : around;
    const beside = view ? around.filter((s) => !view.contains(s)) : [];
    last = { el, key: el.getAttribute('data-focus-key'), near, beside };
  });
  // A press elsewhere may leave the focus on the body on purpose.
  doc.addEventListener('pointerdown', () => (last = null), true);

  const restore = () => {
    const lost = last;
    if (!lost || lost.el.isConnected || (doc.activeElement && doc.activeElement !== doc.body)) return;
    const same = lost.key ? keyedControl(lost.key, doc) : null;
    const view = doc.querySelector('main');
    const next = [same, ...lost.near, ...(view ? view.querySelectorAll(FOCUSABLE) : []), ...lost.beside].find(canTake);
    if (next instanceof HTMLElement) next.focus();
  };
  new MutationObserver(() => setTimeout(restore)).observe(doc.body, { childList: true, subtree: true });
}
