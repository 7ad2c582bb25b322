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
 * Svelte action: fits the node when it is drawn and whenever `text` (what it shows) changes.
 * @param {HTMLElement} node
 * @param {unknown} text
 */
export function fitLine(node, text) {
  fitToWidth(node);
  return {
    update() {
      fitToWidth(node);
    },
  };
}
