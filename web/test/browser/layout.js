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
  // A name cut by its own box shows whole when it ends in an ellipsis and the whole of it shows on hover.
  function endsNamed(el) {
    const s = getComputedStyle(el);
    const ellipsis = s.textOverflow === 'ellipsis' || (s.webkitLineClamp !== 'none' && s.webkitLineClamp !== '');
    const hover = el.closest('[title]')?.getAttribute('title') ?? '';
    const text = el.textContent.trim();
    return ellipsis && text !== '' && hover.includes(text);
  }
  // The part of `el` inside the viewport and inside every clipping ancestor's padding box, once reached (or as the
  // window shows it now, with `scroll` false).
  function seen(el, scroll = true) {
    if (scroll) reach(el);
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
      // Text cut by its own box counts as not whole unless it is a name ending in an ellipsis; a box cut by an
      // ancestor never does.
      whole:
        width >= r.width - 0.5 &&
        height >= r.height - 0.5 &&
        // A field scrolls what is typed into it.
        (el.matches('input, textarea') ||
          (el.scrollWidth <= el.clientWidth + 0.5 && el.scrollHeight <= el.clientHeight + 0.5) ||
          endsNamed(el)),
      // Whether a click at the middle of what shows lands on `el` (nothing lies over it).
      clickable:
        width > 0 && height > 0 && el.contains(document.elementFromPoint((left + right) / 2, (top + bottom) / 2)),
      // The text's own full width, for names shorter than the width asked of them.
      textWidth: el.scrollWidth,
    };
  }
  // The pieces of `el`'s text that a line break splits: a word (a host or an address may break after a dot, a
  // hyphen, a slash or an at sign) or a figure with its unit ("2 h", "10 min", "12 days"), or the pieces that `piece`
  // matches. A run of letters wider than any window has to break somewhere and is left out.
  const PIECE = /\d[\d:,.]*(?:[ \u00a0](?:h|min|m|days?)\b)?|[^\s./@\-\d][^\s./@\-]*[./@\-]?/gu;
  function broken(el, piece = PIECE) {
    const out = [];
    const walk = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    for (let node = walk.nextNode(); node; node = walk.nextNode()) {
      for (const m of node.data.matchAll(piece)) {
        if (m[0].length > 60) continue;
        const range = document.createRange();
        range.setStart(node, m.index);
        range.setEnd(node, m.index + m[0].length);
        const tops = [...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top));
        if (new Set(tops).size > 1) out.push(`${m[0]} (in ${node.parentElement.tagName.toLowerCase()}.${[...node.parentElement.classList].join('.')})`);
      }
    }
    return out;
  }
  // How many lines `el`'s text takes: its text's boxes, grouped where they lie beside each other.
  function lines(el) {
    const boxes = [];
    const walk = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    for (let node = walk.nextNode(); node; node = walk.nextNode()) {
      const range = document.createRange();
      range.selectNodeContents(node);
      boxes.push(...[...range.getClientRects()].filter((r) => r.width > 0));
    }
    boxes.sort((a, b) => a.top - b.top);
    let count = 0;
    let bottom = -Infinity;
    for (const b of boxes) {
      if (b.top >= bottom - 1) {
        count += 1;
        bottom = b.bottom;
      } else {
        bottom = Math.max(bottom, b.bottom);
      }
    }
    return count;
  }
  // The texts under `root` that their own box cuts without an ellipsis and the whole text on hover.
  function unnamedCuts(root) {
    const out = [];
    for (const el of root.querySelectorAll('*')) {
      const s = getComputedStyle(el);
      if (s.overflowX === 'visible' && s.overflowY === 'visible') continue;
      if (!el.textContent.trim() || el.querySelector('input, textarea, select, svg, img')) continue;
      if (s.overflowY === 'auto' || s.overflowY === 'scroll') continue;
      const cut = el.scrollWidth > el.clientWidth + 0.5 || el.scrollHeight > el.clientHeight + 0.5;
      if (cut && !endsNamed(el)) out.push(el.textContent.trim().slice(0, 40));
    }
    return out;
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
  // Letters written right to left (Hebrew, Arabic and their presentation forms) and letters written left to right.
  const RTL = /[\u0590-\u08ff\ufb1d-\ufdff\ufe70-\ufefc]/u;
  const LTR = /[A-Za-z\u00c0-\u024f]/u;
  const where = (el) => `${el.tagName.toLowerCase()}.${[...el.classList].join('.')}`;
  // The right-to-left texts under `root` that do not read as written: a user's text stands in an element of its own
  // (no words of the page in the same run) whose direction is right to left, and one cut by its box still shows its
  // first word (the cut takes its end). Drop-down options are drawn by the system; a letter alone (an avatar's)
  // reads the same either way.
  function misread(root) {
    const out = [];
    const walk = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let node = walk.nextNode(); node; node = walk.nextNode()) {
      const el = node.parentElement;
      if (!RTL.test(node.data) || el.closest('select') || [...node.data.trim()].length === 1) continue;
      const what = `"${node.data.trim().slice(0, 30)}" (in ${where(el)})`;
      if (LTR.test(node.data)) out.push(`${what} shares its run with the page's words`);
      else if (getComputedStyle(el).direction !== 'rtl') out.push(`${what} reads left to right`);
    }
    for (const el of root.querySelectorAll('*')) {
      if (el.scrollWidth <= el.clientWidth + 0.5 || getComputedStyle(el).textOverflow !== 'ellipsis') continue;
      const text = [...el.childNodes].find((n) => n.nodeType === Node.TEXT_NODE && RTL.test(n.data));
      const word = text && /\S+/u.exec(text.data);
      if (!word) continue;
      const range = document.createRange();
      range.setStart(text, word.index);
      range.setEnd(text, word.index + word[0].length);
      const r = range.getBoundingClientRect();
      const box = el.getBoundingClientRect();
      const [left, right] = [box.left + el.clientLeft, box.left + el.clientLeft + el.clientWidth];
      if (r.left < left - 0.5 || r.right > right + 0.5) out.push(`"${word[0]}" (in ${where(el)}) is cut away: the cut took the start`);
    }
    return out;
  }
  // How a piece of text under `root` shows: "whole" when every glyph of its first run lies inside the window and
  // inside the content box of every box around it that clips or cuts it (an ellipsis replaces what lies past that).
  function partShown(root, part) {
    const walk = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let node = walk.nextNode(); node; node = walk.nextNode()) {
      const at = node.data.indexOf(part);
      if (at < 0) continue;
      const range = document.createRange();
      range.setStart(node, at);
      range.setEnd(node, at + part.length);
      const r = range.getBoundingClientRect();
      if (r.width === 0) return 'hidden';
      for (let a = node.parentElement; a; a = a.parentElement) {
        const s = getComputedStyle(a);
        if (s.overflowX === 'visible') continue;
        const box = a.getBoundingClientRect();
        const left = box.left + a.clientLeft + parseFloat(s.paddingLeft);
        const right = box.left + a.clientLeft + a.clientWidth - parseFloat(s.paddingRight);
        if (r.left < left - 0.5 || r.right > right + 0.5) return `cut by ${where(a)}`;
      }
      return r.left >= -0.5 && r.right <= innerWidth + 0.5 ? 'whole' : 'outside the window';
    }
    return 'not one run of text';
  }
  globalThis.__layout = { seen, sideways, broken, lines, unnamedCuts, misread, partShown };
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

/** Fails if a line break splits a word or a figure from its unit in any element matching `selector`. */
export async function assertUnbroken(page, selector, assert) {
  const all = await page.locator(selector).evaluateAll((els) => els.map((e) => [e.textContent.trim().slice(0, 40), __layout.broken(e)]));
  for (const [text, pieces] of all) assert(pieces.length === 0, `"${text}" breaks inside ${pieces.map((p) => `"${p}"`).join(', ')}`);
  return all.length;
}

/** Fails unless every element matching `selector` keeps its text on one line. */
export async function assertOneLine(page, selector, assert) {
  const all = await page.locator(selector).evaluateAll((els) => els.map((e) => [e.textContent.trim().slice(0, 40), __layout.lines(e)]));
  for (const [text, n] of all) assert(n === 1, `"${text}" takes ${n} lines`);
  return all.length;
}

/** Fails unless every element matching `selector` shows whole where the window is now, nothing over it, unscrolled. */
export async function assertInView(page, selector, assert) {
  const all = await page.locator(selector).evaluateAll((els) => els.map((e) => __layout.seen(e, false)));
  for (const s of all) {
    assert(s.whole, `"${s.text}" shows ${s.seenHeight.toFixed(1)} of ${s.height.toFixed(1)} px high without scrolling`);
    assert(s.clickable, `"${s.text}" lies under something else`);
  }
  return all.length;
}

/** The texts inside `selector` cut by their box without an ellipsis and the whole text on hover; empty when none. */
export const unnamedCuts = (page, selector) => page.locator(selector).first().evaluate((root) => __layout.unnamedCuts(root));

/** The right-to-left texts under `selector` (its first match) that do not read as written; empty when none. */
export const misread = (page, selector) => page.locator(selector).first().evaluate((root) => __layout.misread(root));

/** How each of `parts` shows under `selector` (its first match), by part: "whole", or how it is cut or hidden. */
export const partsShown = (page, selector, parts) =>
  page
    .locator(selector)
    .first()
    .evaluate((root, all) => Object.fromEntries(all.map((part) => [part, __layout.partShown(root, part)])), parts);
