// The only module that touches the object the native shell injects into every page before its scripts run:
// window.__QUELLMARK__ = {invoke(command, args) -> Promise, listen(event, callback) -> unlisten, label, doubleClickMs}
// (docs/bridge.md).
// Everything else in the page goes through the functions below, so that the contract lives in one place.

const BRIDGE = '__QUELLMARK__';

/** Failure text when the page runs outside the application (a plain browser, a broken start-up). */
export const NO_BRIDGE = 'Quellmark is not connected to this page';

// Read lazily on every call: a test (or a browser harness) may install its bridge after this module loaded.
function bridge() {
  const b = globalThis[BRIDGE];
  return b && typeof b === 'object' ? b : null;
}

// Failures reach the views as the native side's plain text; anything else thrown on the way is turned into text
// so that a view never has to tell an Error object from a message.
function failureText(e) {
  if (typeof e === 'string') return e;
  if (e && typeof e.message === 'string') return e.message;
  return String(e);
}

/** The label of this page's window ("main", "timer", "screen-2" ...), or "" when the shell gave none. */
export function bridgeLabel() {
  const b = bridge();
  return b && typeof b.label === 'string' ? b.label : '';
}

/** The desktop's double-click time in milliseconds as the shell read it, or 0 where it does not say. */
export function bridgeDoubleClickMs() {
  const ms = bridge()?.doubleClickMs;
  return typeof ms === 'number' && Number.isFinite(ms) && ms > 0 ? ms : 0;
}

/**
 * Sends one named command with its argument object. Resolves with the JSON answer; rejects with the failure text.
 */
export function invoke(command, args = {}) {
  const b = bridge();
  if (!b || typeof b.invoke !== 'function') return Promise.reject(NO_BRIDGE);
  try {
    return Promise.resolve(b.invoke(command, args)).catch((e) => {
      throw failureText(e);
    });
  } catch (e) {
    return Promise.reject(failureText(e));
  }
}

/**
 * Subscribes to a native event. The handler receives a record {event, payload}; the promise resolves with the
 * function that ends the subscription (safe to call more than once), or rejects when the shell refuses it.
 */
export async function listen(event, handler) {
  const b = bridge();
  if (!b || typeof b.listen !== 'function') throw NO_BRIDGE;
  let unlisten;
  try {
    // The shell hands each event over as data: a record {event, payload} with the payload already parsed.
    unlisten = await b.listen(event, (record) => handler({ event, payload: record?.payload ?? null }));
  } catch (e) {
    throw failureText(e);
  }
  let done = false;
  return () => {
    if (done) return;
    done = true;
    if (typeof unlisten === 'function') unlisten();
  };
}
