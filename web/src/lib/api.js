// The command wrapper: one method per app command, sending exactly that command's argument keys. It adds nothing:
// no retries, no caching, no error handling; each view decides what a failure means to it.
import { invoke } from './bridge.js';

/**
 * [method, command, argument keys in the order of the method's parameters]. `banner_text` has no method of `api`: the
 * banner window alone asks for it, through `bannerText` below.
 */
export const apiTable = Object.freeze([
  ['version', 'version', []],
  ['platform', 'platform_name', []],
  ['getConfig', 'get_config', []],
  ['saveConfig', 'save_config', ['config', 'base']],
  ['listApps', 'list_apps', []],
  ['appIcon', 'app_icon', ['path']],
  ['accessibility', 'accessibility', ['prompt']],
  ['status', 'session_status', []],
  ['start', 'start_session', ['project', 'mode']],
  ['end', 'end_session', []],
  ['cardCurrent', 'card_current', []],
  ['cardClose', 'card_close', []],
  ['promptAnswer', 'prompt_answer', ['answer']],
  ['pause', 'session_pause', ['paused']],
  ['requestEnd', 'session_request_end', []],
  ['endWith', 'session_end', ['note']],
  ['requestAllow', 'session_request_allow', []],
  ['allow', 'session_allow', ['reason']],
  ['history', 'history_week', []],
  ['watchAction', 'watch_action', ['action']],
  ['watchUnsorted', 'watch_unsorted', []],
  ['watchSort', 'watch_sort', ['host', 'category']],
  ['blockStart', 'block_start', ['id']],
  ['kindStart', 'kind_start', ['mode']],
  ['blockLater', 'block_later', ['id']],
  ['blockDone', 'block_done', ['id', 'day', 'done']],
  ['keepGoing', 'block_keep_going', []],
  ['daySummary', 'day_summary', ['day']],
  ['kindWeek', 'kind_week', ['mode']],
  ['account', 'account_view', []],
  ['sendCode', 'account_send_code', ['email']],
  ['verify', 'account_verify', ['code']],
  ['signOut', 'account_sign_out', []],
  ['setProfile', 'account_set_profile', ['name', 'username']],
  ['findUser', 'partner_find', ['username']],
  ['requestPartner', 'partner_request', ['username']],
  ['cancelRequest', 'partner_cancel', []],
  ['respond', 'partner_respond', ['id', 'accept']],
  ['leavePartner', 'partner_leave', []],
  ['nudge', 'partner_nudge', []],
  ['setShare', 'partner_set_share', ['share']],
  ['startToo', 'partner_start_too', ['mode']],
  ['watchToday', 'watch_today', []],
]);

function method(command, keys) {
  return (...values) => {
    const args = {};
    keys.forEach((key, i) => {
      // A value left out travels as an absent key (the one optional argument, partner_start_too's mode).
      if (values[i] !== undefined) args[key] = values[i];
    });
    return invoke(command, args);
  };
}

/**
 * @typedef {import('./models.js').AccountView} AccountView
 * @typedef {import('./models.js').AppRef} AppRef
 * @typedef {import('./models.js').Card} Card
 * @typedef {import('./models.js').Config} Config
 * @typedef {import('./models.js').DaySummary} DaySummary
 * @typedef {import('./models.js').FoundUser} FoundUser
 * @typedef {import('./models.js').History} History
 * @typedef {import('./models.js').Mode} Mode
 * @typedef {import('./models.js').SessionStatus} SessionStatus
 * @typedef {import('./models.js').WeekDay} WeekDay
 */

/**
 * What each method sends and what its promise answers (the table above gives the keys; these types are checked).
 * @typedef {object} Api
 * @property {() => Promise<string>} version
 * @property {() => Promise<string>} platform
 * @property {() => Promise<Config>} getConfig
 * @property {(config: Config, base?: Config | null) => Promise<null>} saveConfig
 * @property {() => Promise<AppRef[]>} listApps
 * @property {(path: string) => Promise<string | null>} appIcon PNG data URL.
 * @property {(prompt: boolean) => Promise<boolean>} accessibility
 * @property {() => Promise<SessionStatus | null>} status
 * @property {(project: string, mode: Mode) => Promise<null>} start
 * @property {() => Promise<null>} end
 * @property {() => Promise<Card | null>} cardCurrent
 * @property {() => Promise<null>} cardClose
 * @property {(answer: 'later' | 'not_today') => Promise<null>} promptAnswer
 * @property {(paused: boolean) => Promise<null>} pause
 * @property {() => Promise<null>} requestEnd
 * @property {(note: string | null) => Promise<null>} endWith
 * @property {() => Promise<null>} requestAllow
 * @property {(reason: string) => Promise<null>} allow
 * @property {() => Promise<History>} history
 * @property {(action: 'snooze' | 'break' | 'close' | 'fine') => Promise<null>} watchAction
 * @property {() => Promise<[string, number][]>} watchUnsorted Host and minutes today.
 * @property {(host: string, category: string) => Promise<null>} watchSort
 * @property {(id: string) => Promise<null>} blockStart
 * @property {(mode: Mode) => Promise<null>} kindStart
 * @property {(id: string) => Promise<null>} blockLater
 * @property {(id: string, day: string, done: boolean) => Promise<null>} blockDone
 * @property {() => Promise<null>} keepGoing
 * @property {(day: string) => Promise<DaySummary>} daySummary
 * @property {(mode: Mode) => Promise<WeekDay[]>} kindWeek
 * @property {() => Promise<AccountView>} account
 * @property {(email: string) => Promise<null>} sendCode
 * @property {(code: string) => Promise<null>} verify
 * @property {() => Promise<null>} signOut
 * @property {(name: string, username: string) => Promise<null>} setProfile
 * @property {(username: string) => Promise<FoundUser | null>} findUser
 * @property {(username: string) => Promise<string>} requestPartner The request's status text.
 * @property {() => Promise<null>} cancelRequest
 * @property {(id: string, accept: boolean) => Promise<null>} respond
 * @property {() => Promise<null>} leavePartner
 * @property {() => Promise<null>} nudge
 * @property {(share: string) => Promise<null>} setShare
 * @property {(mode?: Mode | null) => Promise<null>} startToo
 * @property {() => Promise<Record<string, number>>} watchToday Label to minutes today.
 */

export const api = /** @type {Api} */ (
  Object.freeze(Object.fromEntries(apiTable.map(([name, command, keys]) => [name, method(command, keys)])))
);

export default api;

export const BANNER_TEXT = 'banner_text';

/**
 * The banner text shown last: the empty text when none was shown since start-up.
 * @returns {Promise<string>}
 */
export const bannerText = () => invoke(BANNER_TEXT, {});
