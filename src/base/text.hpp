// Unicode helpers on ICU, for every place that lower-cases, classifies, trims or counts
// text. All take and give UTF-8; invalid sequences are read as U+FFFD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quellmark {

// Full Unicode lower-case mapping of the whole text, root locale (context-sensitive rules
// such as the final sigma included: "ΣΑΣ" -> "σας").
std::string to_lower(std::string_view text);

// ASCII letters only lower-cased; everything else unchanged.
std::string ascii_lower(std::string_view text);
// ASCII letters compared without regard to case.
bool ascii_iequals(std::string_view a, std::string_view b);

// Unicode property Alphabetic.
bool is_alphabetic(char32_t cp);
// General category Nd, Nl or No.
bool is_numeric(char32_t cp);
// Unicode property White_Space.
bool is_white_space(char32_t cp);

// The text without leading and trailing White_Space.
std::string_view trim(std::string_view text);

// 128 fresh random bits as 32 lower-case hex digits: a key or id that nobody can guess and no
// two makers share, with no counter to keep.
std::string random_key();

// The number in decimal with at least two digits ("07", "23", "120").
std::string two_digits(std::uint32_t n);

// True when the bytes are well-formed UTF-8 (no surrogates, no overlong forms).
bool is_valid_utf8(std::string_view bytes);

// Decodes one code point at `pos` and moves `pos` past it (U+FFFD for a bad sequence).
char32_t next_code_point(std::string_view text, std::size_t& pos);
// Appends the UTF-8 bytes of one code point.
void append_utf8(std::string& out, char32_t cp);

}  // namespace quellmark
