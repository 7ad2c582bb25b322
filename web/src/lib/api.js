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
  ['saveConfig', 'save_config', ['config']],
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

export const api = Object.freeze(
  Object.fromEntries(apiTable.map(([name, command, keys]) => [name, method(command, keys)])),
);

export default api;

export const BANNER_TEXT = 'banner_text';

/** The banner text shown last: the empty text when none was shown since start-up. */
export const bannerText = () => invoke(BANNER_TEXT, {});
