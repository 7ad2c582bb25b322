// The depth check for JSON texts that may be hostile, apart from the rest of the JSON tool so
// that code holding nlohmann::json under the short name `json` can use it too.
#pragma once

#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace quellmark {

// The deepest nesting of arrays and objects any of our readers accepts.
inline constexpr int kJsonMaxDepth = 128;

// Whether the arrays and objects of a JSON text nest at most `limit` deep. A plain scan with
// no recursion and no allocation: a text that may be hostile is checked with it before a
// library parses it into a tree that is copied or converted recursively (a text nested
// hundreds of thousands deep would otherwise exhaust the stack). Strings are skipped, so
// brackets inside them do not count; the text need not be valid JSON.
bool json_nesting_within(std::string_view text, int limit = kJsonMaxDepth) noexcept;

// The library's value of a JSON text that comes from outside (an answer of a server, a
// message of another process, a file): a text that is not JSON, or nests deeper than
// kJsonMaxDepth, gives a discarded value (is_discarded()), as the library's own
// non-throwing parse does for a text that is not JSON. Every such text is parsed here, so
// that no value held as a library tree is deep enough for its recursive copy or comparison
// to exhaust a thread's stack.
nlohmann::json parse_outside_json(std::string_view text);

}  // namespace quellmark
