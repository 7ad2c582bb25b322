// The web-view shell's own facilities that the page calls directly (everything else goes through `api`): the window
// label, event subscription, the folder picker, start at login, the monitor list and the window drag.
import { bridgeLabel, invoke, listen } from './bridge.js';

export { listen };

/**
 * Names of the shell facility commands. They travel through the same bridge as the app's commands and are checked
 * against the window's capability on the native side.
 */
export const shellCommands = Object.freeze({
  openDialog: 'shell:dialog.open',
  autostartIsEnabled: 'shell:autostart.is_enabled',
  autostartEnable: 'shell:autostart.enable',
  autostartDisable: 'shell:autostart.disable',
  availableMonitors: 'shell:window.available_monitors',
  startDragging: 'shell:window.start_dragging',
});

/** The attribute that marks an element as its window's drag handle (present with an empty value). */
export const DRAG_REGION = 'data-quellmark-drag-region';

/** This page's window label, read from what the shell injected before any script ran. */
export function windowLabel() {
  return bridgeLabel();
}

/**
 * Opens the folder picker. Resolves with the chosen folder's path, or null when the user cancelled.
 * `defaultPath` is where the picker starts (null: the shell's choice).
 */
export function pickFolder({ title = '', defaultPath = null } = {}) {
  return invoke(shellCommands.openDialog, {
    directory: true,
    multiple: false,
    title,
    default_path: defaultPath || null,
  }).then((answer) => {
    // A picker answers a list of paths (or one path); the page only ever asks for one folder.
    if (Array.isArray(answer)) return typeof answer[0] === 'string' ? answer[0] : null;
    return typeof answer === 'string' ? answer : null;
  });
}

/** Start at login: query, enable, disable. */
export const autostart = Object.freeze({
  isEnabled: () => invoke(shellCommands.autostartIsEnabled, {}).then((on) => on === true),
  enable: () => invoke(shellCommands.autostartEnable, {}).then(() => null),
  disable: () => invoke(shellCommands.autostartDisable, {}).then(() => null),
});

/**
 * The monitors the shell knows, each {name (text or null), scale_factor, position {x, y}, size {width, height}} in
 * physical pixels. A scale factor that is missing or not above zero reads as 1, so no view divides by it wrongly.
 */
export function availableMonitors() {
  return invoke(shellCommands.availableMonitors, {}).then((list) =>
    (Array.isArray(list) ? list : []).map((m) => {
      const scale = Number(m?.scale_factor);
      return {
        name: typeof m?.name === 'string' ? m.name : null,
        scale_factor: Number.isFinite(scale) && scale > 0 ? scale : 1,
        position: { x: Number(m?.position?.x) || 0, y: Number(m?.position?.y) || 0 },
        size: { width: Number(m?.size?.width) || 0, height: Number(m?.size?.height) || 0 },
      };
    }),
  );
}

/** Starts a native move of this window; the shell follows the pointer until the button is released. */
export function startDragging() {
  return invoke(shellCommands.startDragging, {});
}

/**
 * Makes elements marked with DRAG_REGION move their window: a left press whose target is the marked element itself
 * (not a button or text inside it) starts the drag. Returns the function that stops watching.
 */
export function watchDragRegions(doc = globalThis.document) {
  if (!doc) return () => {};
  const onPress = (e) => {
    if (e.button !== 0) return;
    const target = e.target;
    if (!target || typeof target.hasAttribute !== 'function' || !target.hasAttribute(DRAG_REGION)) return;
    e.preventDefault();
    // Refusal (a window outside the capability) leaves the window where it is; nothing to tell the user.
    startDragging().catch(() => {});
  };
  doc.addEventListener('mousedown', onPress, true);
  return () => doc.removeEventListener('mousedown', onPress, true);
}
