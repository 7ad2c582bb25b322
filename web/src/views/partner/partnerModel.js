// What the partner page reads from the account: which screen to show, the search text
// as it is sent, and the partner's members, which come from the back-end unchecked.

/**
 * @typedef {import('../../lib/models.js').AccountView} AccountView
 * @typedef {import('../../lib/models.js').PartnerStatus} PartnerStatus
 */

/**
 * The screen for an account: no accounts, sign-in, username, find a partner, or the partner.
 * @param {AccountView | null} account
 */
export function partnerScreen(account) {
  if (!account?.configured) return 'none';
  if (!account.signed_in) return 'signin';
  if (!account.username) return 'username';
  if (!account.partner) return 'find';
  return 'partner';
}

/** The search field's text as it is sent: trimmed, one leading "@" removed, lower case. */
export function normaliseSearch(text) {
  let t = String(text ?? '').trim();
  if (t.startsWith('@')) t = t.slice(1);
  return t.toLowerCase();
}

/**
 * The partner's name as text (the back-end's member may be anything).
 * @param {PartnerStatus | null | undefined} partner
 */
export function partnerName(partner) {
  return typeof partner?.name === 'string' ? partner.name : '';
}

/**
 * A row of the week grid: "met" for a met day, "future" for one still to come, "" otherwise.
 * @param {(boolean | null)[] | undefined} row
 */
export function weekCells(row) {
  return (Array.isArray(row) ? row : []).map((v) => (v === true ? 'met' : v === null ? 'future' : ''));
}

/**
 * Days in a row on which both met their targets; 0 when the back-end sent none.
 * @param {PartnerStatus | null | undefined} partner
 */
export function together(partner) {
  const n = Number(partner?.together);
  return Number.isFinite(n) ? n : 0;
}

/** The sharing levels the user can choose, in display order. */
export const shareOptions = Object.freeze([
  Object.freeze({ id: 'totals', label: 'Totals' }),
  Object.freeze({ id: 'projects', label: 'With names' }),
  Object.freeze({ id: 'nothing', label: 'Nothing' }),
]);
