// What the card window shows for each kind of card, and what each of its buttons sends. A view draws the model; the
// model holds no state, so a card that arrives again draws the same.
import api from './api.js';
import { now } from './clock.js';
import { dayKey, distractionCardText, formatMinutes, initial } from './helpers.js';
import { modeLabel } from './tables.js';

/** @typedef {import('./models.js').Card} Card */

// A missing field of a card shows as empty text, not as "null" or "0 min".
const text = (v) => (v === null || v === undefined ? '' : String(v));
const minutes = (v) => (v === null || v === undefined ? '' : formatMinutes(v));

/**
 * A heading or link made of a name from outside (a project, a block, a person, a host) and the words around it. The
 * view isolates the name, so that it reads in its own direction, and may cut it; the words around it stay whole.
 */
const said = (before, name, after) => ({ text: `${before}${name}${after}`, before, name, after });

const button = (label, run, ready = null) => ({ label, run, ready });
const close = (label) => button(label, () => api.cardClose());

/** Whether an allowance reason is long enough: three characters once trimmed. */
export function reasonReady(reason) {
  return [...String(reason).trim()].length >= 3;
}

/** The note an end card sends: trimmed, or null when nothing is left. */
export function endNote(typed) {
  const note = String(typed).trim();
  return note === '' ? null : note;
}

/** The kinds of card that are a question a press brings, "10 min out"'s and End's: a model's `asked`. */
export const QUESTION_KINDS = Object.freeze(['allow', 'end']);

const builders = {
  distraction: (card) => {
    const { title, line } = distractionCardText(card);
    return {
      icon: { name: 'wasted', style: 'warning' },
      heading: said(title, '', ''),
      line,
      buttons: [
        button('Close it', () => api.watchAction('close')),
        button('5 more minutes', () => api.watchAction('snooze')),
        button("I'm on a break", () => api.watchAction('break')),
      ],
      link: card.host ? { ...said('', String(card.host), " isn't a distraction"), run: () => api.watchAction('fine') } : null,
    };
  },
  start: (card) => ({
    icon: { name: card.mode },
    heading: said('', text(card.project), `: ${minutes(card.done_minutes)} of ${minutes(card.target_minutes)}`),
    line: 'Start now?',
    buttons: [
      // The card goes first, so the new session does not open under a stale prompt; the start goes ahead even when
      // closing failed.
      button('Start', () =>
        api.cardClose().then(
          () => api.start(card.project, card.mode),
          () => api.start(card.project, card.mode),
        ),
      ),
      button('In 30 minutes', () => api.promptAnswer('later')),
      button('Not today', () => api.promptAnswer('not_today')),
    ],
  }),
  block: (card) => {
    const offline = card.block_kind === 'offline';
    let line = 'Time for it. Tick it off when it\'s done.';
    if (!offline) line = card.left < card.minutes ? `${text(card.left)} minutes left in it. Start now?` : 'Start now?';
    return {
      icon: { name: card.block_kind },
      heading: said('', text(card.name), ` · ${text(card.minutes)} min`),
      line,
      buttons: [
        offline
          ? button('Done', () => api.blockDone(card.id, dayKey(now()), true))
          : button('Start', () => api.blockStart(card.id)),
        button('In 10 minutes', () => api.blockLater(card.id)),
        close('Skip'),
      ],
    };
  },
  blockend: (card) => ({
    icon: { name: 'check', style: 'done' },
    heading: said('', text(card.name), ' is done'),
    line: `${minutes(card.minutes)} focused. Ends by itself in 3 minutes.`,
    buttons: [button('End', () => api.endWith(null)), button('Keep going', () => api.keepGoing())],
  }),
  nudge: (card) => {
    const mode = card.mode ?? null;
    const what = mode === null ? 'a block' : String(modeLabel(mode)).toLowerCase();
    return {
      icon: { letter: initial(card.name) },
      heading: said('', text(card.name), card.started ? ` started ${what}` : ' nudged you'),
      line: card.started ? "Join? You'll both see each other live." : 'Time to start?',
      buttons: [button(card.started ? '▶ Start too' : '▶ Start', () => api.startToo(mode)), close('Later')],
    };
  },
  request: (card) => {
    const who = text(card.name) || text(card.username);
    return {
      icon: { letter: initial(who) },
      heading: said('', who, ' wants to be your partner'),
      line: `@${text(card.username)} · you'd see each other's focused time.`,
      buttons: [button('Accept', () => api.respond(card.id, true)), button('Decline', () => api.respond(card.id, false))],
    };
  },
  target: (card) => ({
    icon: { name: 'check', style: 'done' },
    heading: said('', text(card.project), ': target reached'),
    line: `${minutes(card.minutes)} today. Keep going, or call it a day.`,
    buttons: [close('Keep going'), button('End session', () => api.requestEnd())],
  }),
  allow: (card) => ({
    icon: { name: 'door' },
    heading: said('10 minutes outside ', text(card.project), ''),
    line: 'What for?',
    field: { label: 'What for?', multiline: false, max: 120, placeholder: 'e.g. reply to the landlord' },
    // The reason goes as typed: the check trims, the record keeps what the user wrote.
    buttons: [button('Allow', (typed) => api.allow(typed), reasonReady), close('Cancel')],
  }),
  end: (card) => ({
    icon: { name: 'stop' },
    heading: said('End ', text(card.project), '?'),
    line:
      card.target_minutes === null || card.target_minutes === undefined
        ? `${minutes(card.minutes)} today.`
        : `${minutes(card.minutes)} today of ${minutes(card.target_minutes)}.`,
    field: {
      label: 'Where did you leave it?',
      multiline: true,
      max: 200,
      placeholder: card.note ? `Last time: ${card.note}` : 'Where did you leave it? One line for next time.',
    },
    buttons: [button('End session', (typed) => api.endWith(endNote(typed))), close('Keep going')],
  }),
};

/**
 * The card's drawing: {icon: {name, style} or {letter}, heading {text, before, name, after}, line, field ({label,
 * multiline, max, placeholder}, or none), buttons [{label, run(typed), ready(typed) or null}], link ({text, before,
 * name, after, run}, or none), asked (whether a press brought it: a question the user asked for)}. The first button is
 * the primary one, and the one a field submits. An unknown kind gives an empty model: the window shows an empty box.
 * @param {Card | null | undefined} card
 */
export function cardModel(card) {
  const build = builders[card?.kind];
  return build
    ? { field: null, link: null, ...build(card), asked: QUESTION_KINDS.includes(card.kind) }
    : { icon: null, heading: said('', '', ''), line: '', field: null, buttons: [], link: null, asked: false };
}

/**
 * Whether `next` asks the question `shown` asks: a question a press brings, of the same kind and about the same
 * project (End pressed again, or the tray's "End session…", while the end's question is up).
 * @param {Card | null | undefined} shown
 * @param {Card | null | undefined} next
 */
export function asksAgain(shown, next) {
  return Boolean(shown && next) && shown.kind === next.kind && shown.project === next.project && cardModel(next).asked;
}

/**
 * Escape answers the card in the way that puts it off: each kind's "later", or just closing it.
 * @param {Card | null | undefined} card
 * @returns {() => Promise<unknown>}
 */
export function escapeCommand(card) {
  switch (card?.kind) {
    case 'distraction':
      return () => api.watchAction('snooze');
    case 'start':
      return () => api.promptAnswer('later');
    case 'block':
      return () => api.blockLater(card.id);
    case 'blockend':
      return () => api.keepGoing();
    default:
      return () => api.cardClose();
  }
}
