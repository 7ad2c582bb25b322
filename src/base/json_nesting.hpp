// The depth check for JSON texts that may be hostile, apart from the rest of the JSON tool so
// that code holding nlohmann::json under the short name `json` can use it too.
#pragma once

#include <string_view>

namespace quellmark {

// The deepest nesting of arrays and objects any of our readers accepts.
inline constexpr int kJsonMaxDepth = 128;

// Whether the arrays and objects of a JSON text nest at most `limit` deep. A plain scan with
// no recursion and no allocation: a text that may be hostile is checked with it before a
// library parses it into a tree that is copied or converted recursively (a text nested
// hundreds of thousands deep would otherwise exhaust the stack). Strings are skipped, so
// brackets inside them do not count; the text need not be valid JSON.
bool json_nesting_within(std::string_view text, int limit = kJsonMaxDepth) noexcept;

}  // namespace quellmark
