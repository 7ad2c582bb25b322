// The web-view shell's own facilities that the page calls directly (everything else goes through `api`): the window
// label, event subscription, the folder picker, start at login, the monitor list, the guard on a question's presses
// and the drag-region marker.
import { bridgeLabel, invoke, listen } from './bridge.js';

export { listen };

/**
 * Names of the shell facility commands. They travel through the same bridge as the app's commands and are checked
 * against the window's capability on the native side.
 */
export const shellCommands = Object.freeze({
  openDialog: 'shell:dialog_open',
  autostartIsEnabled: 'shell:autostart_is_enabled',
  autostartEnable: 'shell:autostart_enable',
  autostartDisable: 'shell:autostart_disable',
  availableMonitors: 'shell:available_monitors',
  guardPresses: 'shell:guard_presses',
});

/**
 * The attribute (with an empty value) that makes an element its window's drag handle: the shell's own script starts
 * a native window drag on a left press directly on such an element, not on its children.
 */
export const DRAG_REGION = 'data-quellmark-drag-region';

/**
 * The native side's events and their payloads (`config` and `partner` are signals to read again).
 * @typedef {object} Events
 * @property {import('./models.js').SessionStatus | null} session
 * @property {null} config
 * @property {null} partner
 * @property {import('./models.js').Card} card
 * @property {string} banner
 */

/**
 * Subscribes for the life of a view: returns at once the function that ends the subscription, for a view's cleanup
 * (`$effect(() => subscribe('card', ({ payload }) => ...))`). A view that goes away before the shell confirmed the
 * subscription still ends it, and hears nothing after its cleanup. A refused subscription leaves the view without
 * that event; nothing retries.
 * @template {keyof Events} E
 * @param {E} event
 * @param {(record: { event: E, payload: Events[E] }) => void} handler
 * @returns {() => void}
 */
export function subscribe(event, handler) {
  let ended = false;
  let unlisten = null;
  listen(event, (record) => {
    if (!ended) handler(record);
  }).then(
    (stop) => {
      if (ended) stop();
      else unlisten = stop;
    },
    () => {},
  );
  return () => {
    ended = true;
    if (unlisten) unlisten();
  };
}

/** This page's window label, read from what the shell injected before any script ran. */
export function windowLabel() {
  return bridgeLabel();
}

/**
 * Opens the folder picker. Resolves with the chosen folder's path, or null when the user cancelled.
 * `defaultPath` is where the picker starts (null: the shell's choice).
 */
export function pickFolder({ title = '', defaultPath = null } = {}) {
  const args = { directory: true, multiple: false, title };
  if (defaultPath) args.default_path = defaultPath;
  return invoke(shellCommands.openDialog, args).then((answer) => {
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

/**
 * Has this page's window take none of the Enter, Escape and pointer presses made within `ms` of the arrival of each
 * question that `event` brings (a payload whose `kind` is one of `kinds`), judged by when the user made them. Answers
 * true where the window does so; where no native window takes the presses (a browser) the shell does nothing and
 * answers false.
 * @param {string} event
 * @param {string[]} kinds
 * @param {number} ms
 * @returns {Promise<boolean>}
 */
export function guardPresses(event, kinds, ms) {
  return invoke(shellCommands.guardPresses, { event, kinds, ms: Math.round(ms) });
}
