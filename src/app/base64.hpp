// Standard Base64 (RFC 4648 alphabet with "+" and "/", padded with "=").
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quellmark {

std::string base64_encode(std::string_view bytes);
// The bytes of a Base64 text; none when it holds anything else (line breaks included).
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace quellmark
