// The hosted back-end's client: its settings, one blocking request per call, the remote
// procedure call, and the sentences the user sees for the back-end's refusals.
//
// Errors: a transient failure (no answer, the time limit, a status 401, 408, 429 or 500 and
// above) is of kind `offline` and its text begins with "offline"; whatever failed may be
// tried again and nothing is discarded because of it. Every other error is final for that
// attempt; a refusal whose message speaks of a duplicate or unique value is of kind
// `duplicate`. No error text ever holds a token or the public key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace quellmark {

struct App;

struct BackendConfig {
  std::string base_url;  // without any trailing "/"
  std::string public_key;
};

// Worked out afresh from QUELLMARK_SUPABASE_URL and QUELLMARK_SUPABASE_ANON_KEY on every
// call (an unset or non-UTF-8 variable falls back to the build's built-in value); none when
// either is empty.
std::optional<BackendConfig> backend_config();

// What a request came back with, for callers that look past the value or error text.
struct RestDetail {
  long status = 0;           // 0: no answer arrived
  bool object_body = false;  // the answer's body was a JSON object
};

// One request: method "GET", "POST", "PATCH" or "DELETE"; `path` (with its query, already
// encoded) is appended to the base URL. POST and PATCH send the body (compact JSON, keys in
// alphabetical order; none sends an empty body) with Content-Type and Prefer; GET and
// DELETE send neither. Without a user token the public key is the bearer. A 401 answer to a
// request with a user token marks the cached access token expired (in memory only).
Result<nlohmann::json> rest_request(App& app, std::string_view method, std::string_view path,
                                    const std::optional<nlohmann::json>& body,
                                    const std::optional<std::string>& user_token, std::string_view prefer,
                                    RestDetail* detail = nullptr);

// A GET as rest_request makes it, for a caller that reads the answer its own way: a success
// answers the body's text (empty for a body cut short, broken off or not UTF-8); every other
// outcome is rest_request's error.
Result<std::string> rest_get_text(App& app, std::string_view path,
                                  const std::optional<std::string>& user_token);

// POST /rest/v1/rpc/<name> with the user's fresh access token; "Not signed in" (nothing
// sent) without one.
Result<nlohmann::json> call_rpc(App& app, std::string_view name, const nlohmann::json& args);

// The sentence to show the user for a back-end failure.
std::string partner_error_message(std::string_view error, ErrorKind kind);
template <class T>
std::string partner_error_message(const Result<T>& failed) {
  return partner_error_message(failed.error(), failed.error_kind());
}

// A JSON whole number from 0 to 2^64-1 (written without fraction or exponent), else none.
std::optional<std::uint64_t> whole_number(const nlohmann::json& v);

// A value placed in a query: every byte but 0-9, A-Z, a-z and ",-._~" as %XX (upper case).
std::string query_encode(std::string_view value);

// UNIX seconds as "YYYY-MM-DDTHH:MM:SS+00:00"; empty outside the years 0000 to 9999.
std::string rfc3339(std::uint64_t unix_secs);

// Body-less requests and posts take this Prefer text; it never reaches the wire for GET.
inline constexpr std::string_view kReturnRepresentation = "return=representation";

}  // namespace quellmark
