// Who is signed in: account.json, the account state behind the account lock, and an access
// token that stays valid for more than another minute.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "account/state.hpp"
#include "app/app.hpp"
#include "base/result.hpp"

namespace quellmark {

// <data dir>/account.json, worked out afresh on each call.
std::filesystem::path account_path();

// The file's exact text: pretty JSON, two-space indentation, keys in the record's order,
// `asked` null when absent, no final line break.
std::string account_json(const Account& account);
// Reads the file's text strictly (required fields, a repeated key or trailing text fails).
Result<Account> read_account(std::string_view text);

// The account in account.json, or none when missing or unreadable (never reported).
std::optional<Account> load_account();
// Writes account.json owner-only (0600) and atomically, or removes it for none. Failures
// are ignored. Callers that hold a loaded state call it under the account lock.
void save_account(const std::optional<Account>& account);

// Runs `fn` on the account state under the account lock, loading it first when it is not
// loaded. Never call it while holding the queue lock or across a request.
template <class Fn>
auto with_account(App& app, Fn&& fn) -> decltype(fn(std::declval<AccountState&>()));

// The back-end is configured and an account is held.
bool is_signed_in(App& app);
// The held account's user id (whatever the back-end settings say).
std::optional<std::string> current_user_id(App& app);

// The account a sign-in answer describes (`user.id`, `access_token`, `refresh_token`,
// `expires_in`), carrying `asked` over; none when a required part is missing.
std::optional<Account> account_from_auth(const nlohmann::json& answer, std::optional<std::string> asked,
                                         std::uint64_t now_secs);

// An access token valid for more than 60 more seconds, refreshing it when needed (one
// refresh at a time). A refresh the back-end refuses signs the user out. None: not signed
// in, or no token can be had right now.
std::optional<std::string> fresh_access_token(App& app);

// The id of the partner the last sync pass fetched, when it has one.
std::optional<std::string> cached_partner_id(App& app);
// Where a queued nudge goes. Not `known` until the back-end has answered who the partner is
// since launch (or one is cached): a nudge queued before a restart waits for that answer
// rather than being dropped for want of a partner.
struct NudgeTarget {
  bool known = false;
  std::optional<std::string> partner_id;
};
NudgeTarget nudge_target(App& app);

// The 401 rule: the cached token counts as expired from now on (account.json unchanged).
void mark_token_expired(App& app);

// Signed out by the back-end: account.json removed, the state reset to loaded-without-
// account, the queue emptied. Only when the held account still has `refresh_token` (a
// newer sign-in is left alone); returns whether it signed out.
bool sign_out_refused(App& app, const std::string& refresh_token);

// ---- template body

template <class Fn>
auto with_account(App& app, Fn&& fn) -> decltype(fn(std::declval<AccountState&>())) {
  AccountSide& side = app.account;
  std::lock_guard lock(side.mu);
  if (!side.state) {
    side.state.emplace();
    side.state->account = load_account();
  }
  return fn(*side.state);
}

}  // namespace quellmark
