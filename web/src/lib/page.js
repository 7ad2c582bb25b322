// What a view changes about the document it lives in. The floating windows are transparent and undecorated, so their
// views clear the theme's background; a cover window paints its own colour.

/** Paints the document and the body in one colour ('transparent' for the floating windows). */
export function setPageBackground(color) {
  document.documentElement.style.background = color;
  document.body.style.background = color;
}
