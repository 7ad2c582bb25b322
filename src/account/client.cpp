/*
 * Sends REST requests to an account backend through the app's HTTP client and turns the answers
 * into values or classified errors. backend_config reads the base URL and public key from the
 * environment, falling back to build-time defaults. exchange checks the method and header values,
 * builds the request with no redirects and a body cap, and keeps the body text only for a whole,
 * valid UTF-8 answer. rest_request parses that text into JSON, rest_get_text returns it raw, and
 * both send failures to refusal, which sorts them into offline, duplicate or other. call_rpc signs
 * a POST with a fresh access token; the remaining helpers encode query values, format timestamps
 * and read whole numbers.
 */
#include "account/client.hpp"

#include <chrono>
#include <cstdlib>

#include <date/date.h>

#include "account/store.hpp"
#include "app/app.hpp"
#include "base/json_nesting.hpp"
#include "base/json_values.hpp"
#include "base/text.hpp"
#include "platform/http.hpp"

#ifndef QUELLMARK_BUILTIN_SUPABASE_URL
#define QUELLMARK_BUILTIN_SUPABASE_URL ""
#endif
#ifndef QUELLMARK_BUILTIN_SUPABASE_ANON_KEY
#define QUELLMARK_BUILTIN_SUPABASE_ANON_KEY ""
#endif

namespace quellmark {

namespace {

// Passed as max_body; an answer cut at 10 MiB (10,485,760 bytes) comes back truncated, and
// exchange then drops its text.
constexpr std::size_t kMaxBodyBytes = 10 * 1024 * 1024;

// The variable's value, or the built-in one when it is unset or not UTF-8 (an empty value
// counts: it switches the feature off).
std::string setting(const char* variable, const char* builtin) {
  const char* value = std::getenv(variable);
  // A set but non-UTF-8 variable is ignored just like an unset one, so the build-time default
  // applies.
  if (value == nullptr || !is_valid_utf8(value)) return builtin;
  return value;
}

// A value that goes into a header must be visible ASCII, so that nothing pasted or stored
// can end a header line and add one of its own.
bool visible_ascii(std::string_view s) {
  // The range 0x21 to 0x7e excludes space, every control byte (CR and LF among them) and any byte
  // of 0x80 or above, so a token ending in "\n" is rejected.
  for (unsigned char c : s)
    if (c < 0x21 || c > 0x7e) return false;
  return true;
}

bool blank(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// An empty string passes the loop and counts as blank, so an empty body becomes null in
// body_value.
bool only_blanks(std::string_view s) {
  for (unsigned char c : s)
    if (!blank(c)) return false;
  return true;
}

// The answer body's value: null when blank, the parsed JSON, or else the text itself.
nlohmann::json body_value(const std::string& text) {
  if (only_blanks(text)) return nullptr;
  // A text nested too deep is refused as one that does not parse: its value is the text.
  nlohmann::json parsed = parse_outside_json(text);
  if (parsed.is_discarded()) return text;
  return parsed;
}

// The first string among message, msg and error_description wins, in that order; an object without
// one, or any non-object, gives "error 404" for status 404.
std::string failure_message(const nlohmann::json& value, long status) {
  if (value.is_object()) {
    for (const char* key : {"message", "msg", "error_description"}) {
      auto it = value.find(key);
      if (it != value.end() && it->is_string()) return it->get<std::string>();
    }
  }
  return "error " + std::to_string(status);
}

}  // namespace

std::optional<BackendConfig> backend_config() {
  std::string url = setting("QUELLMARK_SUPABASE_URL", QUELLMARK_BUILTIN_SUPABASE_URL);
  std::string key = setting("QUELLMARK_SUPABASE_ANON_KEY", QUELLMARK_BUILTIN_SUPABASE_ANON_KEY);
  // With either setting empty no config is returned, and every exchange then fails before any
  // request is made.
  if (url.empty() || key.empty()) return std::nullopt;
  while (!url.empty() && url.back() == '/') url.pop_back();
  return BackendConfig{std::move(url), std::move(key)};
}

namespace {

// A request's outcome before its body is read: the status and the body's text (empty for a body
// cut short, broken off or not UTF-8: the status still decides), or the failure.
struct Exchange {
  long status = 0;
  std::string text;
};

Result<Exchange> exchange(App& app, std::string_view method, std::string_view path,
                          const std::optional<nlohmann::json>& body,
                          const std::optional<std::string>& user_token, std::string_view prefer) {
  auto config = backend_config();
  if (!config) return Error{"Accounts aren't set up in this build"};
  // Only POST and PATCH carry a body with Content-Type and Prefer headers; GET and DELETE go
  // without, and any other method is refused.
  const bool with_body = method == "POST" || method == "PATCH";
  if (!with_body && method != "GET" && method != "DELETE") return Error{"bad method"};

  HttpRequest req;
  req.method = std::string(method);
  req.url = config->base_url + std::string(path);
  req.time_limit = app.account.time_limit;
  req.max_body = kMaxBodyBytes;
  req.max_redirects = 0;  // a redirect would carry the key and the token elsewhere
  // A user token, when given, replaces the public key as the bearer; the apikey header always
  // carries the public key.
  const std::string& bearer = user_token ? *user_token : config->public_key;
  // Both values are checked before anything is sent, and a bad one is reported as offline.
  if (!visible_ascii(config->public_key) || !visible_ascii(bearer))
    return Error{"offline: a header value cannot be sent", ErrorKind::offline};
  req.headers.emplace_back("apikey", config->public_key);
  req.headers.emplace_back("Authorization", "Bearer " + bearer);
  if (with_body) {
    req.headers.emplace_back("Content-Type", "application/json");
    req.headers.emplace_back("Prefer", std::string(prefer));
    // A POST or PATCH called without a body sends an empty body.
    req.body = body ? safe_dump(*body) : std::string();
  }

  HttpResponse res = app.http.request(req);
  // Status 0 means no HTTP answer came back at all, so the transport's own error text, or "no
  // answer", is reported.
  if (res.status == 0) {
    std::string why = res.error_text.empty() ? "no answer" : res.error_text;
    return Error{"offline: " + why, ErrorKind::offline};
  }
  // Text survives only from an ok, untruncated, valid UTF-8 answer; otherwise it is empty and
  // body_value turns it into null, while the status still decides success.
  std::string text =
      res.ok() && !res.truncated && is_valid_utf8(res.body) ? std::move(res.body) : std::string();
  return Exchange{res.status, std::move(text)};
}

// The error of an answer whose status is not a success, from its body's value.
Error refusal(App& app, long status, const nlohmann::json& value, bool with_user_token) {
  std::string message = failure_message(value, status);
  // A 401 on a request sent with the user's own token marks that token expired before the error is
  // returned.
  if (with_user_token && status == 401) mark_token_expired(app);
  // Unauthorised, timed out, rate limited and server errors all count as offline, so a 503 gives
  // "offline: 503 " followed by the message.
  if (status == 401 || status == 408 || status == 429 || status >= 500)
    return Error{"offline: " + std::to_string(status) + " " + message, ErrorKind::offline};
  // A message such as "duplicate key value violates unique constraint" contains both words and is
  // classed as duplicate.
  const bool duplicate =
      message.find("duplicate") != std::string::npos || message.find("unique") != std::string::npos;
  return Error{std::move(message), duplicate ? ErrorKind::duplicate : ErrorKind::other};
}

bool success(long status) {
  return status >= 200 && status <= 299;
}

}  // namespace

Result<nlohmann::json> rest_request(App& app, std::string_view method, std::string_view path,
                                    const std::optional<nlohmann::json>& body,
                                    const std::optional<std::string>& user_token, std::string_view prefer,
                                    RestDetail* detail) {
  // Reset first, so a failure before any answer leaves detail at its default.
  if (detail) *detail = RestDetail{};
  auto answer = exchange(app, method, path, body, user_token, prefer);
  if (!answer) return std::move(answer).take_error();
  nlohmann::json value = body_value(answer->text);
  // Filled before the success check, so refused answers report their status and body shape too.
  if (detail) *detail = RestDetail{answer->status, value.is_object()};
  if (success(answer->status)) return value;
  return refusal(app, answer->status, value, user_token.has_value());
}

Result<std::string> rest_get_text(App& app, std::string_view path,
                                  const std::optional<std::string>& user_token) {
  auto answer = exchange(app, "GET", path, std::nullopt, user_token, kReturnRepresentation);
  if (!answer) return std::move(answer).take_error();
  // The text is returned unparsed; only a refusal parses it, to find an error message.
  if (success(answer->status)) return std::move(answer->text);
  return refusal(app, answer->status, body_value(answer->text), user_token.has_value());
}

Result<nlohmann::json> call_rpc(App& app, std::string_view name, const nlohmann::json& args) {
  auto token = fresh_access_token(app);
  // Without a token nothing is sent.
  if (!token) return Error{"Not signed in"};
  return rest_request(app, "POST", "/rest/v1/rpc/" + std::string(name), args, token, kReturnRepresentation);
}

std::string partner_error_message(std::string_view error, ErrorKind kind) {
  if (error == "self") return "That's you.";
  if (error == "not_found") return "Nobody has that username.";
  if (error == "already_partnered") return "One of you already has a partner.";
  // The three known codes win over the kind; any other offline error gets the connection message,
  // and the rest pass through as written.
  if (kind == ErrorKind::offline) return "Can't reach Quellmark right now. Check your connection.";
  return std::string(error);
}

std::optional<std::uint64_t> whole_number(const nlohmann::json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  // Negative integers, floats, strings and other kinds give no value: -1 yields nullopt.
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(v.get<std::int64_t>());
  return std::nullopt;
}

std::string query_encode(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  // Letters, digits and , - . _ ~ stay as they are; each other byte becomes %XX in upper-case hex,
  // so a space becomes %20 and a two-byte UTF-8 character becomes two escapes.
  for (unsigned char c : value) {
    bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == ',' ||
                 c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::string rfc3339(std::uint64_t unix_secs) {
  constexpr std::uint64_t kLastSecondOf9999 = 253'402'300'799;
  // Seconds past the last second of year 9999 give an empty string, which also keeps the cast to a
  // signed count from overflowing.
  if (unix_secs > kLastSecondOf9999) return "";
  date::sys_seconds t{std::chrono::seconds(static_cast<std::int64_t>(unix_secs))};
  // The result is always in UTC with seconds precision and a literal +00:00 offset.
  return date::format("%Y-%m-%dT%H:%M:%S+00:00", t);
}

}  // namespace quellmark
