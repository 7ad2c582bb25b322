/*
 * Sign-in state lives in three maps guarded by mu_. send_code stores a six-digit code and a hex
 * token hash per address in mails_. verify, or follow_link through verify, consumes one of them
 * once within an hour, and issue then adds an access token to sessions_ and a refresh token to
 * refreshes_. token trades an unused refresh token for a new pair, while user and caller map a
 * live access token back to its user. Only user rows go through the database (the admin
 * connection), and issue must be called with mu_ already held.
 */
#include "standin/auth.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <random>
#include <regex>

namespace standin {
namespace {

using json = nlohmann::json;

// Codes and links stay good for an hour, as the hosted service's default.
constexpr std::int64_t kMailLifetime = 3600;

// Seconds since the Unix epoch from the system clock; mail ages and session expires_at are both
// compared in these units.
std::int64_t now_secs() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Returns two hex digits per byte asked for: 32 gives a 64-character access token, 16 a
// 32-character refresh token, 28 a 56-character token hash. The static mutex serializes the shared
// random_device across server threads.
std::string random_hex(std::size_t bytes) {
  static std::mutex mu;
  static std::random_device device;
  std::lock_guard lock(mu);
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < bytes; ++i) {
    // Only the low byte of each draw is used; for example 0xa7 yields 'a' then '7'.
    const unsigned v = device() & 0xff;
    out += digits[v >> 4];
    out += digits[v & 15];
  }
  return out;
}

// Six decimal digits, zero-padded: a draw ending in 4213 becomes "004213", so the code always has
// length six.
std::string six_digits() {
  static std::mutex mu;
  static std::random_device device;
  std::lock_guard lock(mu);
  std::string code = std::to_string(device() % 1'000'000);
  return std::string(6 - code.size(), '0') + code;
}

// Auth answers carry a bare application/json type, unlike the REST side's own json_answer, which
// adds a charset.
Answer json_answer(int status, const std::string& body) {
  Answer a;
  a.status = status;
  a.body = body;
  a.headers.emplace_back("Content-Type", "application/json");
  return a;
}

// Both unparsable text and well-formed JSON that is not an object (an array, a number) give none,
// so callers answer both with bad_json.
std::optional<json> object_body(const std::string& body) {
  try {
    json v = json::parse(body);
    if (v.is_object()) return v;
  } catch (const json::exception&) {
  }
  return std::nullopt;
}

// A missing key or a non-string value gives the empty string, which then fails the callers' email
// shape check or type check.
std::string text_member(const json& o, const char* key) {
  return o.contains(key) && o[key].is_string() ? o[key].get<std::string>() : std::string();
}

// Every failed code, hash, link or user check shares this one 403 answer, so an unknown token
// looks the same as a used or stale one.
Answer expired_link() {
  return auth_error(403, "otp_expired", "Token has expired or is invalid");
}

std::string form_encode(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace

// The status is repeated as "code" in the body, and the keys come out sorted, e.g.
// {"code":403,"error_code":"otp_expired","msg":...}.
Answer auth_error(int status, const std::string& error_code, const std::string& msg) {
  return json_answer(status, json{{"code", status}, {"error_code", error_code}, {"msg", msg}}.dump());
}

// A failed query and a missing row both give none, so callers treat a database error like an
// unknown address.
std::optional<std::string> Auth::user_id_of(const std::string& email) {
  auto o = db_.admin("select id::text from auth.users where email = $1", {email});
  return o.ok ? o.value : std::nullopt;
}

// The same user object goes into a sign-in answer and the /user answer; aud and role are fixed and
// user_metadata is always empty.
std::string Auth::user_json(const std::string& user_id, const std::string& email) const {
  return json{{"id", user_id},
              {"aud", "authenticated"},
              {"role", "authenticated"},
              {"email", email},
              {"app_metadata", {{"provider", "email"}, {"providers", {"email"}}}},
              {"user_metadata", json::object()}}
      .dump();
}

// Writes sessions_ and refreshes_ without locking, so the caller must hold mu_, as verify and
// token do. With expires_in 3600 and a clock of 1000, expires_at is 4600.
std::string Auth::issue(const std::string& user_id, const std::string& email) {
  const std::string access = random_hex(32);
  const std::string refresh = random_hex(16);
  const std::int64_t expires_at = now_secs() + settings_.expires_in;
  sessions_[access] = {user_id, email, expires_at};
  // The refresh token starts unused; token() flips it on its first exchange.
  refreshes_[refresh] = {user_id, email, false};
  // The user member is the user_json text parsed back, so it nests as an object rather than a
  // string.
  json answer = {{"access_token", access},
                 {"token_type", "bearer"},
                 {"expires_in", settings_.expires_in},
                 {"expires_at", expires_at},
                 {"refresh_token", refresh},
                 {"user", json::parse(user_json(user_id, email))}};
  return answer.dump();
}

Answer Auth::send_code(const std::string& body) {
  auto b = object_body(body);
  if (!b) return auth_error(400, "bad_json", "Could not parse request body as JSON");
  const std::string email = text_member(*b, "email");
  static const std::regex shape(R"([^@\s]+@[^@\s]+\.[^@\s]+)");
  if (!std::regex_match(email, shape))
    return auth_error(400, "validation_failed", "Unable to validate email address: invalid format");
  // Only the JSON literal true counts; the string "true" or a missing key means no sign-up.
  const bool create = b->contains("create_user") && (*b)["create_user"] == true;
  if (!user_id_of(email)) {
    if (!create) return auth_error(422, "otp_disabled", "Signups not allowed for otp");
    // on conflict do nothing keeps a concurrent insert of the same address from failing this
    // request.
    auto made =
        db_.admin("insert into auth.users (email) values ($1) on conflict (email) do nothing", {email});
    if (!made.ok) return auth_error(500, "unexpected_failure", "Database error saving new user");
  }
  std::lock_guard lock(mu_);
  // Replaces any earlier mail to the address, so a new send stops the previous code and link from
  // verifying and restarts the hour.
  mails_[email] = {six_digits(), random_hex(28), now_secs(), false};
  return json_answer(200, "{}");
}

Answer Auth::verify(const std::string& body) {
  auto b = object_body(body);
  if (!b) return auth_error(400, "bad_json", "Could not parse request body as JSON");
  const std::string type = text_member(*b, "type");
  if (type != "email" && type != "magiclink" && type != "signup")
    return auth_error(400, "validation_failed", "Verify requires a verification type");
  std::lock_guard lock(mu_);
  std::string email;
  // A token_hash key wins over token plus email when both are sent; the hash is searched across
  // every address, and an empty hash never matches.
  if (b->contains("token_hash")) {
    const std::string hash = text_member(*b, "token_hash");
    for (auto& [address, mail] : mails_)
      if (!hash.empty() && mail.token_hash == hash) email = address;
  } else if (b->contains("token") && b->contains("email")) {
    email = text_member(*b, "email");
    auto it = mails_.find(email);
    // A code is checked only against the address's latest mail; a wrong code or an address with no
    // mail clears email and ends in expired_link.
    if (it == mails_.end() || it->second.code != text_member(*b, "token")) email.clear();
  } else {
    return auth_error(400, "validation_failed", "Verify requires either a token or a token hash");
  }
  if (email.empty()) return expired_link();
  // email is non-empty only when it was found in mails_, so this index never adds an entry.
  Mail& mail = mails_[email];
  // Expiry is strict: a mail sent at 1000 still verifies at 4600 (age 3600) and fails at 4601.
  if (mail.used || now_secs() - mail.sent_at > kMailLifetime) return expired_link();
  auto id = user_id_of(email);
  if (!id) return expired_link();
  // Marked used only once the user is found, just before issuing, so a second verify of the same
  // code or link fails.
  mail.used = true;
  return json_answer(200, issue(*id, email));
}

Answer Auth::follow_link(const std::string& token, const std::string& type, const std::string& redirect_to) {
  // Runs the link's token through verify as a token_hash, so a link obeys the same once-only and
  // one-hour rules; an empty type becomes magiclink.
  Answer verified = verify(json{{"token_hash", token}, {"type", type.empty() ? "magiclink" : type}}.dump());
  const std::string site = redirect_to.empty() ? settings_.site_url : redirect_to;
  std::string fragment;
  if (verified.status == 200) {
    // The tokens are hex and the times are digits, so only type needs form_encode in the fragment.
    const json s = json::parse(verified.body);
    fragment = "access_token=" + s["access_token"].get<std::string>() +
               "&expires_at=" + std::to_string(s["expires_at"].get<std::int64_t>()) +
               "&expires_in=" + std::to_string(s["expires_in"].get<std::int64_t>()) +
               "&refresh_token=" + s["refresh_token"].get<std::string>() +
               "&token_type=bearer&type=" + form_encode(type.empty() ? "magiclink" : type);
  } else {
    // The description is form-encoded, its spaces becoming %20.
    fragment = "error=access_denied&error_code=otp_expired&error_description=" +
               form_encode("Email link is invalid or has expired");
  }
  Answer a;
  // A 303 with Location site#fragment and no body.
  a.status = 303;
  a.headers.emplace_back("Location", site + "#" + fragment);
  return a;
}

Answer Auth::user(const std::string& bearer) {
  // An empty bearer is 401; an unknown or expired token is 403.
  if (bearer.empty()) return auth_error(401, "no_authorization", "This endpoint requires a Bearer token");
  std::lock_guard lock(mu_);
  auto it = sessions_.find(bearer);
  // A session counts as expired once expires_at is not in the future, so the zero set by expire()
  // always fails here.
  if (it == sessions_.end() || it->second.expires_at <= now_secs())
    return auth_error(403, "bad_jwt", "invalid JWT: unable to parse or verify signature, token is expired");
  return json_answer(200, user_json(it->second.user_id, it->second.email));
}

Answer Auth::token(const std::string& grant_type, const std::string& body) {
  // Only the refresh_token grant, named in the query string, is accepted.
  if (grant_type != "refresh_token") return auth_error(400, "validation_failed", "unsupported_grant_type");
  auto b = object_body(body);
  if (!b) return auth_error(400, "bad_json", "Could not parse request body as JSON");
  std::lock_guard lock(mu_);
  auto it = refreshes_.find(text_member(*b, "refresh_token"));
  if (it == refreshes_.end())
    return auth_error(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
  if (it->second.used)
    return auth_error(400, "refresh_token_already_used", "Invalid Refresh Token: Already Used");
  // The old refresh token stays in the map marked used, so a second exchange answers
  // refresh_token_already_used rather than not found; the earlier access token stays in sessions_
  // until it expires.
  it->second.used = true;
  const Refresh r = it->second;
  return json_answer(200, issue(r.user_id, r.email));
}

std::optional<Caller> Auth::caller(const std::string& bearer, const std::string& public_key,
                                   Answer& refused) {
  // A missing bearer or the public key itself runs as anon with claims {"role":"anon"}; any other
  // value must be a live access token.
  if (bearer.empty() || bearer == public_key) return Caller{"anon", R"({"role":"anon"})"};
  std::lock_guard lock(mu_);
  auto it = sessions_.find(bearer);
  if (it == sessions_.end()) {
    refused = rest_error(401, "PGRST301", "JWSError JWSInvalidSignature");
    return std::nullopt;
  }
  if (it->second.expires_at <= now_secs()) {
    refused = rest_error(401, "PGRST301", "JWT expired");
    return std::nullopt;
  }
  const Session& s = it->second;
  // These claims are what Database::as puts into request.jwt.claims for the REST statement.
  return Caller{"authenticated", json{{"sub", s.user_id},
                                      {"role", "authenticated"},
                                      {"aud", "authenticated"},
                                      {"email", s.email},
                                      {"exp", s.expires_at}}
                                     .dump()};
}

std::optional<std::string> Auth::mail(const std::string& email) {
  std::lock_guard lock(mu_);
  auto it = mails_.find(email);
  if (it == mails_.end()) return std::nullopt;
  // The hex token_hash goes in raw; site_url is form-encoded as redirect_to, and the link handler
  // gets it back through query decoding.
  const std::string link = settings_.base_url + "/auth/v1/verify?token=" + it->second.token_hash +
                           "&type=magiclink&redirect_to=" + form_encode(settings_.site_url);
  return json{{"code", it->second.code}, {"token_hash", it->second.token_hash}, {"link", link}}.dump();
}

// Sets expires_at to zero on every session of the address; refresh tokens are untouched, so one
// can still be exchanged for a fresh session.
void Auth::expire(const std::string& email) {
  std::lock_guard lock(mu_);
  for (auto& [token, s] : sessions_)
    if (s.email == email) s.expires_at = 0;
}

}  // namespace standin
