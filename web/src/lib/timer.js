// The timer's values, from the last session status (all zero without one).

/** @typedef {import('./models.js').SessionStatus} SessionStatus */

const pad2 = (n) => String(n).padStart(2, '0');

/** @param {SessionStatus | null} status */
function todaySecs(status) {
  const s = Math.floor(Number(status?.today_secs) || 0);
  return Math.max(0, s);
}

/**
 * Whole minutes focused today on the session's project.
 * @param {SessionStatus | null} status
 */
export function todayMinutes(status) {
  return Math.floor(todaySecs(status) / 60);
}

/**
 * "0:42", "25:00", "1:05:09": the time focused today, not the length of the running session.
 * @param {SessionStatus | null} status
 */
export function clockText(status) {
  const s = todaySecs(status);
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const r = s % 60;
  return h > 0 ? `${h}:${pad2(m)}:${pad2(r)}` : `${m}:${pad2(r)}`;
}

/**
 * Whether the project has a daily target: a target of 0 counts as none.
 * @param {SessionStatus | null} status
 */
export function hasTarget(status) {
  return Number(status?.target_minutes) > 0;
}

/**
 * Today's minutes over the target, 0..1; 0 without a target.
 * @param {SessionStatus | null} status
 */
export function progress(status) {
  if (!hasTarget(status)) return 0;
  return Math.min(1, todayMinutes(status) / status.target_minutes);
}

/**
 * The pill's time line: a pause outranks an allowance, which outranks the clock. The clock's target comes apart
 * (`target`, empty without one): where the line cannot fit, it gives way before the clock does.
 * @param {SessionStatus | null} status
 * @returns {{ text: string, target: string }}
 */
export function pillLine(status) {
  if (status?.paused) return { text: 'Paused', target: '' };
  const allowed = Number(status?.allowed_secs) || 0;
  if (allowed > 0) return { text: `Allowed ${Math.ceil(allowed / 60)} min`, target: '' };
  return { text: clockText(status), target: hasTarget(status) ? ` / ${status.target_minutes} min` : '' };
}
