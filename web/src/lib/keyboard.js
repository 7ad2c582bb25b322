// Whether the keyboard or a pointer was used last, kept on the document's root as `data-keyboard`. A browser draws its
// own `:focus-visible` ring by heuristics of its own: WebKit draws none for a focus that a script moved after a
// pointer press, even when a key asked for the move (a dialog's Tab, the focus an action hands on). The theme draws
// the ring for any focus while this attribute is set, so every control the keyboard reaches shows it.

// A modifier alone moves nothing; with another key, that key counts.
const MODIFIERS = new Set(['Shift', 'Control', 'Alt', 'Meta', 'AltGraph', 'CapsLock']);

/** Starts following the keyboard and the pointer on `doc` for the page's life. */
export function followInput(doc = document) {
  const root = doc.documentElement;
  doc.addEventListener(
    'keydown',
    (e) => {
      if (!MODIFIERS.has(e.key)) root.setAttribute('data-keyboard', '');
    },
    true,
  );
  doc.addEventListener('pointerdown', () => root.removeAttribute('data-keyboard'), true);
}
