/*
 * Carries out the page's account and partner commands. Each command that reaches the back-end goes
 * through call_rpc or rest_request, and turns a failure into the user's sentence with
 * partner_error_message. On success it changes the cached account state under with_account, and
 * emit_partner then tells the page. Request, respond and set-profile also run sync_pass so that
 * the back-end's new state is read back; cancel, leave and set-share patch the cache themselves.
 * Start-too needs no network: it picks a due block or an unplanned session from the config on disk
 * and the clock.
 */
#include "account/partner.hpp"

#include <algorithm>

#include "account/client.hpp"
#include "account/store.hpp"
#include "account/sync.hpp"
#include "app/app.hpp"
#include "base/json_values.hpp"
#include "base/text.hpp"
#include "config/config_file.hpp"
#include "config/session_log.hpp"
#include "focus/companions.hpp"
#include "focus/session.hpp"
#include "focus/state.hpp"
#include "plan/blocks.hpp"

namespace quellmark {

namespace {

using Json = nlohmann::json;

constexpr const char* kNotSignedIn = "Not signed in";

// A profile member that is text, or null.
PageJson profile_text(const std::optional<Json>& profile, const char* key) {
  // A missing profile, a missing member or a non-text member all give null, so the page gets the
  // key either way.
  const std::string* text = profile ? json_text(*profile, key) : nullptr;
  if (!text) return nullptr;
  return *text;
}

// The user id and a fresh token, or "Not signed in".
Result<std::pair<std::string, std::string>> signed_in_user(App& app) {
  // A missing user id and a missing fresh token give the same error, and no request is sent in
  // either case.
  auto user = current_user_id(app);
  if (!user) return Error{kNotSignedIn};
  auto token = fresh_access_token(app);
  if (!token) return Error{kNotSignedIn};
  return std::pair{*user, *token};
}

// The id filter limits the PATCH to the user's own row; query_encode keeps an odd id from breaking
// the query string.
Result<Json> update_profile(App& app, const std::string& user, const std::string& token, const Json& body) {
  return rest_request(app, "PATCH", "/rest/v1/profiles?id=eq." + query_encode(user), body, token,
                      kReturnRepresentation);
}

}  // namespace

std::string normalise_username(std::string_view username) {
  // Trimming comes first so that spaces before the "@" do not stop it from being stripped, e.g. "
  // @@Ann_1 " becomes "ann_1".
  std::string_view s = trim(username);
  while (s.starts_with('@')) s.remove_prefix(1);
  return to_lower(s);
}

bool valid_username(std::string_view u) {
  // Counts and tests bytes, so upper case fails here; callers normalise first. For example "ab" is
  // too short and "abc" passes.
  if (u.size() < 3 || u.size() > 20) return false;
  return std::all_of(u.begin(), u.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '_'; });
}

std::string display_name(std::string_view name, const std::string& username) {
  std::string_view trimmed = trim(name);
  std::string out;
  std::size_t pos = 0;
  // Cuts at 40 code points rather than bytes, so a multi-byte letter is never split. A name that
  // is only spaces falls back to the username.
  for (int i = 0; i < 40 && pos < trimmed.size(); ++i) append_utf8(out, next_code_point(trimmed, pos));
  return out.empty() ? username : out;
}

PageJson account_view(App& app) {
  // Read once, outside the account lock, since it only looks at the environment and the build's
  // values.
  const bool configured = backend_config().has_value();
  return with_account(app, [&](AccountState& s) {
    PageJson view = PageJson::object();
    view["configured"] = configured;
    view["signed_in"] = s.account.has_value();
    view["email"] = s.account ? PageJson(s.account->email) : PageJson(nullptr);
    view["name"] = profile_text(s.profile, "name");
    view["username"] = profile_text(s.profile, "username");
    PageJson share = profile_text(s.profile, "share");
    // A profile without a share level shows the default "totals".
    view["share"] = share.is_null() ? PageJson("totals") : share;
    view["pending_email"] = s.pending_email ? PageJson(*s.pending_email) : PageJson(nullptr);
    view["online"] = s.online;
    view["asked"] = s.account && s.account->asked ? PageJson(*s.account->asked) : PageJson(nullptr);
    view["partner"] = s.partner ? PageJson(*s.partner) : PageJson(nullptr);
    PageJson requests = PageJson::array();
    for (const Json& r : s.requests) requests.push_back(PageJson(r));
    view["requests"] = std::move(requests);
    return view;
  });
}

Result<PageJson> partner_find(App& app, const std::string& username) {
  auto found = call_rpc(app, "find_user", Json{{"username", username}});
  if (!found) return Error{partner_error_message(found)};
  return PageJson(*found);
}

Result<std::string> partner_request(App& app, const std::string& username) {
  auto answer = call_rpc(app, "request_partner", Json{{"username", username}});
  if (!answer) return Error{partner_error_message(answer)};
  // Stays "requested" when the answer is not an object or has no text status.
  std::string status = "requested";
  if (answer->is_object())
    if (auto it = answer->find("status"); it != answer->end() && it->is_string())
      status = it->get<std::string>();
  // Only a plain request is remembered, in normalised form, so that partner_cancel later sends the
  // same username the back-end knows.
  if (status == "requested") {
    with_account(app, [&](AccountState& s) {
      if (!s.account) return;
      s.account->asked = normalise_username(username);
      save_account(s.account);
    });
  }
  sync_pass(app);
  emit_partner(app);
  return status;
}

Status partner_cancel(App& app) {
  // The username is copied out under the lock, and the RPC runs after the lock is released.
  auto asked = with_account(app, [](AccountState& s) -> std::optional<std::string> {
    return s.account ? s.account->asked : std::nullopt;
  });
  // With nothing asked, no call is made and only the local state is cleared. A failed cancel
  // returns early and keeps the remembered username.
  if (asked) {
    auto answer = call_rpc(app, "cancel_request", Json{{"to_username", *asked}});
    if (!answer) return Error{partner_error_message(answer)};
  }
  with_account(app, [](AccountState& s) {
    if (!s.account) return;
    s.account->asked.reset();
    save_account(s.account);
  });
  emit_partner(app);
  return {};
}

Status partner_respond(App& app, const std::string& id, bool accept) {
  auto answer = call_rpc(app, "respond_partner", Json{{"accept", accept}, {"request", id}});
  if (!answer) return Error{partner_error_message(answer)};
  with_account(app, [&](AccountState& s) {
    // Drops the answered request from the cache by id; rows without a text id stay.
    std::erase_if(s.requests, [&](const Json& r) {
      const std::string* rid = json_text(r, "id");
      return rid && *rid == id;
    });
  });
  hide_card(app);
  sync_pass(app);
  emit_partner(app);
  return {};
}

Status partner_leave(App& app) {
  auto answer = call_rpc(app, "leave_partner", Json::object());
  if (!answer) return Error{partner_error_message(answer)};
  with_account(app, [](AccountState& s) { s.partner.reset(); });
  emit_partner(app);
  return {};
}

Status partner_set_share(App& app, const std::string& share) {
  // The level is checked before any sign-in check or request.
  if (share != "totals" && share != "projects" && share != "nothing") return Error{"bad share"};
  auto who = signed_in_user(app);
  if (!who) return std::move(who).take_error();
  auto answer = update_profile(app, who->first, who->second, Json{{"share", share}});
  if (!answer) return Error{partner_error_message(answer)};
  with_account(app, [&](AccountState& s) {
    // The cache is patched only when it holds an object profile; otherwise the next refresh brings
    // the row.
    if (s.profile && s.profile->is_object()) (*s.profile)["share"] = share;
  });
  emit_partner(app);
  return {};
}

Status partner_nudge(App& app) {
  auto partner = cached_partner_id(app);
  if (!partner) return Error{"No partner"};
  auto token = fresh_access_token(app);
  if (!token) return Error{kNotSignedIn};
  // Without a running session the payload says mode null and started false.
  auto status = status_snapshot(app);
  auto answer =
      rest_request(app, "POST", "/rest/v1/events",
                   nudge_event(*partner, nudge_payload(status ? std::optional(status->mode) : std::nullopt)),
                   *token, kReturnRepresentation);
  if (!answer) return Error{partner_error_message(answer)};
  return {};
}

Json nudge_payload(std::optional<Mode> running) {
  // For example, a running studying session gives {"mode": <its value>, "started": true}; none
  // gives {"mode": null, "started": false}.
  return {{"mode", running ? mode_value(*running) : Json(nullptr)}, {"started", running.has_value()}};
}

Json nudge_event(const std::string& partner_id, Json payload) {
  // The keys are written in alphabetical order, the same order the rest of the back-end rows use.
  return {{"kind", "nudge"}, {"payload", std::move(payload)}, {"to_user", partner_id}};
}

Status account_set_profile(App& app, const std::string& name, const std::string& username) {
  auto who = signed_in_user(app);
  if (!who) return std::move(who).take_error();
  const std::string user_name = normalise_username(username);
  // Checked after normalising, so "@Ann" is accepted as "ann".
  if (!valid_username(user_name)) return Error{"3 to 20 letters, numbers or _"};
  auto answer = update_profile(app, who->first, who->second,
                               Json{{"name", display_name(name, user_name)}, {"username", user_name}});
  if (!answer) {
    // A duplicate refusal gets its own sentence naming the username; every other failure gets the
    // generic one.
    if (answer.error_kind() == ErrorKind::duplicate) return Error{"@" + user_name + " is taken."};
    return Error{partner_error_message(answer)};
  }
  // The cached profile is not patched here. Instead the refresh stamp is cleared before the pass.
  with_account(app, [](AccountState& s) { s.profile_refreshed_at.reset(); });
  sync_pass(app);
  return {};
}

StartChoice start_too_choice(const Config& config, const Clock& clock, std::optional<Mode> mode) {
  const LocalMinute now = local_minute(clock);
  // The first match wins, in the order blocks_for_day gives. Offline blocks never count, and with
  // a mode only blocks of that mode count.
  for (const Block& b : blocks_for_day(config.blocks, now.today)) {
    if (b.kind == BlockKind::offline) continue;
    if (mode && mode_of_kind(b.kind) != mode) continue;
    if (block_due_at(b, now.minute)) return b.id;
  }
  return mode.value_or(Mode::studying);
}

void partner_start_too(App& app, std::optional<Mode> mode) {
  hide_card(app);
  // Reads the config file afresh on each press; the start's refusal is ignored.
  StartChoice choice = start_too_choice(load_config(), app.clock, mode);
  if (const auto* id = std::get_if<std::string>(&choice))
    (void)start_block(app, *id);
  else
    (void)start_kind_session(app, std::get<Mode>(choice));
}

}  // namespace quellmark
