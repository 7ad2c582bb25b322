// Helpers on JSON values that were parsed already (the back-end's answers and the cached
// account state).
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace quellmark {

// Equality as the back-end's answers are compared: like values of the same type, where a
// whole number never equals a fractional one (1 and 1.0 differ) and a signed and an
// unsigned whole number are equal when their values are. Object members are matched by
// key, whatever their order. Walks the values without recursion, so values nested however
// deep are compared without exhausting the stack.
bool json_equal(const nlohmann::json& a, const nlohmann::json& b);

// The member `key` of an object; none when it has no such member or is no object.
const nlohmann::json* json_member(const nlohmann::json& v, const char* key);
// The member `key` of an object when it is text; none otherwise.
const std::string* json_text(const nlohmann::json& v, const char* key);

// Compact JSON text that never throws: bytes that are not valid UTF-8 inside texts are
// written as U+FFFD (a value built from outside data may hold any bytes).
std::string safe_dump(const nlohmann::json& value);
std::string safe_dump(const nlohmann::ordered_json& value);

}  // namespace quellmark
