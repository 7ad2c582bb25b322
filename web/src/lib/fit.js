// A line that must be read whole on one line in a box of fixed width (the pill's time) gives up type size instead of
// wrapping or being cut.

// Below this the line would be unreadable anyway; it is still whole, only small.
const SMALLEST_PX = 6;

/**
 * Sets `node`'s font size to the largest, up to its style sheet's, at which its text fits its width on one line.
 * @param {HTMLElement} node
 */
export function fitToWidth(node) {
  node.style.fontSize = '';
  // A window not yet shown may have laid nothing out: there is nothing to fit to until it is.
  if (node.clientWidth === 0) return;
  let size = parseFloat(getComputedStyle(node).fontSize);
  // Text widths grow nearly in step with the type: one scaled guess, then half pixels down for rounding.
  if (node.scrollWidth > node.clientWidth + 0.5) {
    size = Math.floor((size * node.clientWidth * 10) / node.scrollWidth) / 10;
    node.style.fontSize = `${size}px`;
  }
  while (node.scrollWidth > node.clientWidth + 0.5 && size > SMALLEST_PX) {
    size -= 0.5;
    node.style.fontSize = `${size}px`;
  }
}

/**
 * Fits `node` again whenever its box changes width (its window shown or resized); returns the function that stops.
 * @param {HTMLElement} node
 * @returns {() => void}
 */
export function refitOnResize(node) {
  if (typeof ResizeObserver === 'undefined') return () => {};
  let width = node.clientWidth;
  const observer = new ResizeObserver(() => {
    if (node.clientWidth === width) return;
    width = node.clientWidth;
    fitToWidth(node);
  });
  observer.observe(node);
  return () => observer.disconnect();
}
