// A line that must be read whole on one line in a box of fixed width (the pill's time) gives up type size instead of
// wrapping or being cut; down to a size asked for, past which a part of it that matters less gives way first.

// Below this the line would be unreadable anyway; it is still whole, only small.
const SMALLEST_PX = 6;

const overflows = (node) => node.scrollWidth > node.clientWidth + 0.5;

// Makes `node`'s type smaller from its present size until its text fits, or until `floor` px.
function shrink(node, floor) {
  let size = parseFloat(getComputedStyle(node).fontSize);
  // Text widths grow nearly in step with the type: one scaled guess, then half pixels down for rounding.
  if (overflows(node) && size > floor) {
    size = Math.max(floor, Math.floor((size * node.clientWidth * 10) / node.scrollWidth) / 10);
    node.style.fontSize = `${size}px`;
  }
  while (overflows(node) && size > floor) {
    size = Math.max(floor, size - 0.5);
    node.style.fontSize = `${size}px`;
  }
}

/**
 * Sets `node`'s font size to the largest, up to its style sheet's and down to `smallest` px, at which its text fits
 * its width on one line. Where it does not fit at `smallest`, `givesWay` (a part of the line) is hidden and the rest
 * fitted again; a line that still does not fit shrinks further, since it is never cut.
 * @param {HTMLElement} node
 * @param {{ smallest?: number, givesWay?: HTMLElement | null }} [options]
 */
export function fitToWidth(node, { smallest = SMALLEST_PX, givesWay = null } = {}) {
  node.style.fontSize = '';
  if (givesWay) givesWay.hidden = false;
  // A window not yet shown may have laid nothing out: there is nothing to fit to until it is.
  if (node.clientWidth === 0) return;
  shrink(node, smallest);
  if (overflows(node) && givesWay) {
    givesWay.hidden = true;
    node.style.fontSize = '';
    shrink(node, smallest);
  }
  shrink(node, SMALLEST_PX);
}

/**
 * Calls `fit` whenever `node`'s box changes width (its window shown or resized); returns the function that stops.
 * @param {HTMLElement} node
 * @param {() => void} fit
 * @returns {() => void}
 */
export function refitOnResize(node, fit) {
  if (typeof ResizeObserver === 'undefined') return () => {};
  let width = node.clientWidth;
  const observer = new ResizeObserver(() => {
    if (node.clientWidth === width) return;
    width = node.clientWidth;
    fit();
  });
  observer.observe(node);
  return () => observer.disconnect();
}
