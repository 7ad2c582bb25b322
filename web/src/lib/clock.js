// The page's one source of the current time, as the native side has its clock seam. Views and the main window take
// "now" from here and hand it to the helpers, which take the time as an argument; a test sets the time in one place
// (the test runner's or the browser's fake clock).

/** The current local date and time. */
export const now = () => new Date();

/** The current time in UNIX seconds, with its fraction. */
export const unixSecs = () => now().getTime() / 1000;

/** An id for a block made now: "b" and the time in milliseconds, in base 36. */
export const newBlockId = () => `b${now().getTime().toString(36)}`;
