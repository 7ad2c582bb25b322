// Signing in with an e-mailed one-time code or a pasted sign-in link, and signing out
// without losing the running session's report.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace quellmark {

struct App;

// Asks the back-end to e-mail a sign-in code to the address (trimmed, lower-cased).
Status account_send_code(App& app, std::string_view email);
// Signs in with the code sent last, or with a whole pasted sign-in link.
Status account_verify(App& app, std::string_view code);
// Reports a running session as ended, sends the queue when it can, forgets the account.
// Never fails.
void account_sign_out(App& app);

// The key-value pairs of a pasted link, in the order they stand (split at "?", "#", "&";
// values percent-decoded leniently, "+" kept, invalid UTF-8 replaced).
std::vector<std::pair<std::string, std::string>> link_params(std::string_view text);

// The way a pasted text signs in.
enum class SignInWay { tokens, link, code };

}  // namespace quellmark
