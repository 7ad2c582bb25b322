// What a user sees of the page at a window size, measured in the browser: how much of an element shows once every
// ancestor that clips (a box with overflow, a scroll container) has cut it, and whether anything scrolls sideways.
// `layoutProbe` is installed as an init script; the helpers below call it through page.evaluate.

/** Defines globalThis.__layout in the page. Self-contained: it runs in the browser. */
export function layoutProbe() {
  // Scrolls the vertical scrollers around `el` to it: a box below the fold is reachable, one cut sideways is not (and
  // nothing is scrolled sideways to reach it).
  function reach(el) {
    for (let a = el.parentElement; a; a = a.parentElement) {
      const s = getComputedStyle(a);
      if (s.overflowY !== 'auto' && s.overflowY !== 'scroll') continue;
      const r = el.getBoundingClientRect();
      const b = a.getBoundingClientRect();
      if (r.top < b.top) a.scrollTop -= b.top - r.top;
      else if (r.bottom > b.bottom) a.scrollTop += Math.min(r.bottom - b.bottom, r.top - b.top);
    }
  }
  // The part of `el` inside the viewport and inside every clipping ancestor's padding box, once reached.
  function seen(el) {
    reach(el);
    const r = el.getBoundingClientRect();
    let [left, right, top, bottom] = [r.left, r.right, r.top, r.bottom];
    for (let a = el.parentElement; a; a = a.parentElement) {
      const s = getComputedStyle(a);
      const box = a.getBoundingClientRect();
      const x0 = box.left + a.clientLeft;
      const y0 = box.top + a.clientTop;
      if (s.overflowX !== 'visible') [left, right] = [Math.max(left, x0), Math.min(right, x0 + a.clientWidth)];
      if (s.overflowY !== 'visible') [top, bottom] = [Math.max(top, y0), Math.min(bottom, y0 + a.clientHeight)];
    }
    [left, right] = [Math.max(left, 0), Math.min(right, innerWidth)];
    [top, bottom] = [Math.max(top, 0), Math.min(bottom, innerHeight)];
    const width = Math.max(0, right - left);
    const height = Math.max(0, bottom - top);
    return {
      text: el.textContent.trim().slice(0, 40),
      width: r.width,
      height: r.height,
      seenWidth: width,
      seenHeight: height,
      // Text cut by its own box (an ellipsis) counts as not whole, as does a box cut by an ancestor.
      whole: width >= r.width - 0.5 && height >= r.height - 0.5 && el.scrollWidth <= el.clientWidth + 0.5,
      // The text's own full width, for names shorter than the width asked of them.
      textWidth: el.scrollWidth,
    };
  }
  // Every element that scrolls or is scrolled sideways.
  function sideways() {
    const out = [];
    for (const el of [document.scrollingElement, ...document.querySelectorAll('*')]) {
      if (!el) continue;
      const s = el === document.scrollingElement ? null : getComputedStyle(el);
      const scrolls = el === document.scrollingElement || s.overflowX === 'auto' || s.overflowX === 'scroll';
      if ((scrolls && el.scrollWidth > el.clientWidth + 0.5) || el.scrollLeft !== 0) {
        out.push(`${el.tagName.toLowerCase()}.${[...el.classList].join('.')} ${el.scrollWidth}/${el.clientWidth}`);
      }
    }
    return out;
  }
  globalThis.__layout = { seen, sideways };
}

/** How each element matching `selector` shows (see `seen`). */
export const seenAll = (page, selector) => page.locator(selector).evaluateAll((els) => els.map((e) => __layout.seen(e)));

/** The elements that scroll sideways or are scrolled sideways; empty when none. */
export const sideways = (page) => page.evaluate(() => __layout.sideways());

/** Fails unless every element matching `selector` shows whole. */
export async function assertWhole(page, selector, assert) {
  const all = await seenAll(page, selector);
  for (const s of all) {
    const needs = Math.max(s.width, s.textWidth).toFixed(1);
    assert(s.whole, `"${s.text}" shows ${s.seenWidth.toFixed(1)} × ${s.seenHeight.toFixed(1)} of ${needs} × ${s.height.toFixed(1)} px`);
  }
  return all.length;
}

/** Fails unless every name matching `selector` shows at least `px` of its text (all of it when shorter). */
export async function assertNamesRead(page, selector, px, assert) {
  const all = await seenAll(page, selector);
  for (const s of all) {
    const needed = Math.min(px, s.textWidth);
    assert(s.seenWidth >= needed - 0.5, `name "${s.text}" shows ${s.seenWidth.toFixed(1)} px, needs ${needed}`);
  }
  return all.length;
}
