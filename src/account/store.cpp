/*
 * Reads and writes account.json and serves every account question through with_account, which
 * loads the file on first use. The file is written whole and atomically and read strictly; any
 * read failure simply means no account. fresh_access_token checks the token under the account
 * lock, then takes refresh_mu and checks again before asking the back-end. It keeps a renewed
 * token only if the held refresh token is still the one it sent. The account lock is released
 * before every request and before the queue is emptied.
 */
#include "account/store.hpp"

#include <sys/stat.h>

#include "account/client.hpp"
#include "account/queue.hpp"
#include "account/services.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "base/json_values.hpp"
#include "base/numbers.hpp"
#include "platform/clock.hpp"

namespace quellmark {

namespace {

// Lifetime in seconds, used when a sign-in answer has no usable whole-number expires_in.
constexpr std::uint64_t kDefaultLifetime = 3600;
constexpr std::uint64_t kFreshMargin = 60;

// Five fields are required and only asked may be missing.
Status read_value(const json::Value& v, Account& out) {
  return json::read_record(
      v, "Account",
      {json::required_field("user_id", out.user_id), json::required_field("email", out.email),
       json::required_field("access_token", out.access_token),
       json::required_field("refresh_token", out.refresh_token),
       json::required_field("expires_at", out.expires_at), json::field("asked", out.asked)});
}

// Fresh means the token outlives now by more than 60 s: with now 1000, an expires_at of 1060 is
// stale and 1061 is fresh. saturating_add keeps a huge now from wrapping round.
bool fresh(const Account& account, std::uint64_t now) {
  return account.expires_at > saturating_add(now, kFreshMargin);
}

}  // namespace

std::filesystem::path account_path() {
  return data_file("account.json");
}

std::string account_json(const Account& a) {
  json::Writer w(json::Style::pretty);
  w.begin_object();
  json::write_field(w, "user_id", a.user_id);
  json::write_field(w, "email", a.email);
  json::write_field(w, "access_token", a.access_token);
  json::write_field(w, "refresh_token", a.refresh_token);
  json::write_field(w, "expires_at", a.expires_at);
  json::write_field(w, "asked", a.asked);
  w.end_object();
  return w.take();
}

// A parse error and a field error both come back as the error itself, with no account.
Result<Account> read_account(std::string_view text) {
  auto tree = json::parse(text);
  if (!tree) return std::move(tree).take_error();
  Account account;
  if (auto s = read_value(*tree, account); !s) return std::move(s).take_error();
  return account;
}

std::optional<Account> load_account() {
  auto text = read_file(account_path());
  if (!text) return std::nullopt;
  auto account = read_account(*text);
  if (!account) return std::nullopt;
  return std::move(*account);
}

// Removing an account.json that is already missing is not an error, and the error code is dropped
// in any case.
void save_account(const std::optional<Account>& account) {
  (void)ensure_data_dir();
  const auto path = account_path();
  if (!account) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
    return;
  }
  // Created owner-only through the temporary file; the mode is set again in case an
  // older file with looser permissions is what the rename replaced.
  if (write_file_atomic(path, account_json(*account), 0600)) ::chmod(path.c_str(), 0600);
}

// Without back-end settings this answers false without taking the lock or loading the file.
bool is_signed_in(App& app) {
  if (!backend_config()) return false;
  return with_account(app, [](AccountState& s) { return s.account.has_value(); });
}

std::optional<std::string> current_user_id(App& app) {
  return with_account(app, [](AccountState& s) -> std::optional<std::string> {
    if (!s.account) return std::nullopt;
    return s.account->user_id;
  });
}

// No user object means no id and so no account. A missing email leaves it empty. For example, now
// 1000 with expires_in 3600 gives expires_at 4600.
std::optional<Account> account_from_auth(const nlohmann::json& answer, std::optional<std::string> asked,
                                         std::uint64_t now_secs) {
  const nlohmann::json* user = json_member(answer, "user");
  const std::string* id = user ? json_text(*user, "id") : nullptr;
  const std::string* access = json_text(answer, "access_token");
  const std::string* refresh = json_text(answer, "refresh_token");
  if (!id || !access || !refresh) return std::nullopt;
  Account a;
  a.user_id = *id;
  if (const std::string* email = json_text(*user, "email")) a.email = *email;
  a.access_token = *access;
  a.refresh_token = *refresh;
  std::uint64_t lifetime = kDefaultLifetime;
  if (const nlohmann::json* expires_in = json_member(answer, "expires_in"))
    if (auto n = whole_number(*expires_in)) lifetime = *n;
  a.expires_at = saturating_add(now_secs, lifetime);
  a.asked = std::move(asked);
  return a;
}

// An expires_at of 0 fails fresh() for any now, so the next fresh_access_token refreshes.
void mark_token_expired(App& app) {
  with_account(app, [](AccountState& s) {
    if (s.account) s.account->expires_at = 0;
  });
}

// The token comparison keeps the refusal of an older token from signing out a newer sign-in.
bool sign_out_refused(App& app, const std::string& refresh_token) {
  bool out = with_account(app, [&](AccountState& s) {
    if (!s.account || s.account->refresh_token != refresh_token) return false;
    save_account(std::nullopt);
    s = AccountState{};
    return true;
  });
  // The queue is emptied only after the account lock is released, because the two locks are never
  // held together.
  if (out) write_empty_queue(app);
  return out;
}

std::optional<std::string> fresh_access_token(App& app) {
  auto held = with_account(app, [](AccountState& s) { return s.account; });
  if (!held) return std::nullopt;
  if (fresh(*held, app.clock.now_secs())) return held->access_token;

  // Only one refresh at a time; whoever waited here finds the refreshed token.
  std::lock_guard refreshing(app.account.refresh_mu);
  // Read again after the wait, since the refresh another thread ran may have replaced the token.
  held = with_account(app, [](AccountState& s) { return s.account; });
  if (!held) return std::nullopt;
  if (fresh(*held, app.clock.now_secs())) return held->access_token;

  RestDetail detail;
  auto answer = rest_request(app, "POST", "/auth/v1/token?grant_type=refresh_token",
                             nlohmann::json{{"refresh_token", held->refresh_token}}, std::nullopt,
                             kReturnRepresentation, &detail);
  if (!answer) {
    // Only the back-end's own refusal of the token signs out: a 4xx with a JSON object for
    // a body. A proxy's or portal's page, a rate limit or a fault is transient.
    const long st = detail.status;
    // 401, 408 and 429 never sign out. A 403 whose body is not a JSON object does not either.
    bool refused = st >= 400 && st <= 499 && st != 401 && st != 408 && st != 429 && detail.object_body;
    if (refused) sign_out_refused(app, held->refresh_token);
    return std::nullopt;
  }
  // The refresh answer carries no asked, so it is copied from the held account below.
  auto renewed = account_from_auth(*answer, std::nullopt, app.clock.now_secs());
  if (!renewed) return std::nullopt;
  return with_account(app, [&](AccountState& s) -> std::optional<std::string> {
    // A sign-out or a new sign-in while the refresh was on its way wins over it.
    if (!s.account || s.account->refresh_token != held->refresh_token) {
      // When a newer account is held and its token is fresh, that token is returned instead.
      if (s.account && fresh(*s.account, app.clock.now_secs())) return s.account->access_token;
      return std::nullopt;
    }
    renewed->asked = s.account->asked;
    s.account = *renewed;
    save_account(s.account);
    return renewed->access_token;
  });
}

std::optional<std::string> cached_partner_id(App& app) {
  return with_account(app, [](AccountState& s) -> std::optional<std::string> {
    const std::string* id = s.partner ? json_text(*s.partner, "id") : nullptr;
    if (!id) return std::nullopt;
    return *id;
  });
}

// known is true once a status answered since the state loaded, or a partner is cached. partner_id
// is set only when the cached partner has a text id.
NudgeTarget nudge_target(App& app) {
  return with_account(app, [](AccountState& s) {
    NudgeTarget target{s.partner_answered || s.partner.has_value(), std::nullopt};
    if (const std::string* id = s.partner ? json_text(*s.partner, "id") : nullptr) target.partner_id = *id;
    return target;
  });
}

bool has_cached_partner(App& app) {
  return with_account(app, [](AccountState& s) { return s.partner.has_value(); });
}

// An empty time counts as due, so the next sync pass refreshes the profile.
void mark_profile_refresh_due(App& app) {
  with_account(app, [](AccountState& s) { s.profile_refreshed_at.reset(); });
}

}  // namespace quellmark
