/*
 * Signs a user in by one of three ways: a link carrying tokens, a link carrying a token hash, or
 * an emailed code. It also signs the user out. `account_send_code` asks the back-end to mail a
 * code and remembers the address as pending. `account_verify` reads the pasted text as a link when
 * it holds "://", checks it with the back-end and builds an Account, which `complete_sign_in`
 * stores before a sync pass. Sign-out queues the running session's end, flushes when a fresh token
 * exists, then clears the account and the queue.
 */
#include "account/sign_in.hpp"

#include <map>

#include <nlohmann/json.hpp>

#include "account/client.hpp"
#include "account/queue.hpp"
#include "account/store.hpp"
#include "account/sync.hpp"
#include "app/app.hpp"
#include "base/json_values.hpp"
#include "base/text.hpp"
#include "config/session_log.hpp"
#include "focus/state.hpp"

namespace quellmark {

namespace {

using Json = nlohmann::json;

// Seconds a token link's session lasts when its expires_in is missing or not a plain number.
constexpr std::uint64_t kDefaultLifetime = 3600;
constexpr const char* kCodeRefused = "That code didn't work. Check it, or send a new one.";
constexpr const char* kLinkRefused =
    "That link didn't work: it may have been used or expired. Send a new one.";
constexpr const char* kUnexpected = "Unexpected answer from the server.";

// -1 marks a character that is not a hex digit, so `percent_decode` leaves that '%' as it stands.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A '%' is decoded only with two hex digits after it: "a%2Bb" gives "a+b", while "%zz" and a
// trailing "%4" stay literal, and '+' is not turned into a space. The decoded bytes are then
// rebuilt code point by code point through `next_code_point` and `append_utf8`.
std::string percent_decode(std::string_view s) {
  std::string bytes;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hex_digit(s[i + 1]), lo = hex_digit(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    bytes.push_back(s[i]);
  }
  std::string text;
  for (std::size_t pos = 0; pos < bytes.size();) append_utf8(text, next_code_point(bytes, pos));
  return text;
}

// "[+]digits" that fit 64 bits, else the default lifetime.
std::uint64_t link_lifetime(const std::string* text) {
  if (!text) return kDefaultLifetime;
  std::string_view s = *text;
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return kDefaultLifetime;
  std::uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return kDefaultLifetime;
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Stops before n * 10 + d would pass UINT64_MAX, so "18446744073709551616" gives the default
    // rather than a wrapped number.
    if (n > (UINT64_MAX - d) / 10) return kDefaultLifetime;
    n = n * 10 + d;
  }
  return n;
}

// A token that would go into a header must be visible ASCII (a decoded "%0D%0A" must never
// reach one).
bool header_safe(std::string_view s) {
  // An empty token is refused as well as one with a space, a control character or a non-ASCII
  // byte.
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (c < 0x21 || c > 0x7e) return false;
  return true;
}

template <class T>
std::string verify_error(const Result<T>& failed, SignInWay way) {
  // Only an offline failure keeps the transport's message, so the user can try again. Any other
  // failure reads as a refused code, or as a refused link for both link ways.
  if (failed.error_kind() == ErrorKind::offline) return partner_error_message(failed);
  return way == SignInWay::code ? kCodeRefused : kLinkRefused;
}

// The signed-in account takes over. Another user's queued reports, partner and poll
// positions must not carry over; the same user's queue survives.
void complete_sign_in(App& app, const Account& account) {
  // Another user's state is wiped whole, while the same user keeps theirs. In both cases the
  // pending email, profile refresh time and pushed target are cleared, and the account is saved
  // inside the lock.
  bool same_user = with_account(app, [&](AccountState& s) {
    bool same = s.account && s.account->user_id == account.user_id;
    if (!same) s = AccountState{};
    s.account = account;
    save_account(s.account);
    s.pending_email.reset();
    s.profile_refreshed_at.reset();
    s.pushed_target.reset();
    return same;
  });
  // Runs after the account lock is released, because the queue lock is never held together with
  // it.
  if (!same_user) drop_queued_ops(app);
  sync_pass(app);
  emit_partner(app);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> link_params(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find_first_of("?#&", start);
    std::string_view piece =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (auto eq = piece.find('='); eq != std::string_view::npos)
      out.emplace_back(std::string(piece.substr(0, eq)), percent_decode(piece.substr(eq + 1)));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

Status account_send_code(App& app, std::string_view email) {
  // The only check is that an '@' and a '.' appear somewhere in the trimmed, lower-cased text.
  std::string address = to_lower(trim(email));
  if (address.find('@') == std::string::npos || address.find('.') == std::string::npos)
    return Error{"That doesn't look like an email."};
  auto sent = rest_request(app, "POST", "/auth/v1/otp", Json{{"create_user", true}, {"email", address}},
                           std::nullopt, kReturnRepresentation);
  if (!sent) return Error{partner_error_message(sent)};
  // Kept only after the back-end accepted the request; the code way of `account_verify` needs it.
  with_account(app, [&](AccountState& s) { s.pending_email = address; });
  return {};
}

Status account_verify(App& app, std::string_view code) {
  const std::string text(trim(code));
  std::map<std::string, std::string> params;
  if (text.find("://") != std::string::npos)
    for (auto& [k, v] : link_params(text)) params[k] = std::move(v);
  auto param = [&](const char* key) -> const std::string* {
    auto it = params.find(key);
    return it == params.end() ? nullptr : &it->second;
  };

  std::optional<Account> account;
  const std::uint64_t now = app.clock.now_secs();
  if (param("access_token") && param("refresh_token")) {
    const std::string& access = *param("access_token");
    if (!header_safe(access)) return Error{kLinkRefused};
    auto user = rest_request(app, "GET", "/auth/v1/user", std::nullopt, access, kReturnRepresentation);
    if (!user) return Error{verify_error(user, SignInWay::tokens)};
    const std::string* id = json_text(*user, "id");
    if (!id) return Error{kUnexpected};
    Account a;
    a.user_id = *id;
    if (const std::string* email = json_text(*user, "email")) a.email = *email;
    a.access_token = access;
    a.refresh_token = *param("refresh_token");
    std::uint64_t lifetime = link_lifetime(param("expires_in"));
    // Saturates instead of wrapping when now plus the lifetime would pass UINT64_MAX.
    a.expires_at = now > UINT64_MAX - lifetime ? UINT64_MAX : now + lifetime;
    account = std::move(a);
  } else if (const std::string* hash = param("token") ? param("token") : param("token_hash")) {
    const std::string* type = param("type");
    auto answer = rest_request(app, "POST", "/auth/v1/verify",
                               Json{{"token_hash", *hash}, {"type", type ? *type : std::string("magiclink")}},
                               std::nullopt, kReturnRepresentation);
    if (!answer) return Error{verify_error(answer, SignInWay::link)};
    account = account_from_auth(*answer, std::nullopt, now);
    if (!account) return Error{kUnexpected};
  } else {
    auto pending = with_account(app, [](AccountState& s) { return s.pending_email; });
    // A bare code means nothing without the address it was mailed to.
    if (!pending) return Error{"Ask for a code first."};
    auto answer = rest_request(app, "POST", "/auth/v1/verify",
                               Json{{"email", *pending}, {"token", text}, {"type", "email"}}, std::nullopt,
                               kReturnRepresentation);
    if (!answer) return Error{verify_error(answer, SignInWay::code)};
    account = account_from_auth(*answer, std::nullopt, now);
    if (!account) return Error{kUnexpected};
  }
  complete_sign_in(app, *account);
  return {};
}

void account_sign_out(App& app) {
  // The running session ends as "done", with its end time taken from its start, focused seconds
  // and now.
  if (auto status = status_snapshot(app))
    enqueue_ops_then(app,
                     {op::End{status->started, "done", std::nullopt, status->total_secs,
                              end_after_focus(status->started, status->total_secs, app.clock.now_secs())}},
                     [](bool) {});
  // Without a fresh token nothing is sent, and `write_empty_queue` below drops the queued
  // operations anyway.
  if (auto token = fresh_access_token(app)) flush_queue(app, *token);
  // The file goes under the account lock, so that no pass can write it back afterwards.
  {
    std::lock_guard lock(app.account.mu);
    save_account(std::nullopt);
    app.account.state.reset();
  }
  // Empties the queue after the account is gone, leaving neither operations nor ids for the next
  // user.
  write_empty_queue(app);
  emit_partner(app);
}

}  // namespace quellmark
