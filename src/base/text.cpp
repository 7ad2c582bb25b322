/*
 * Decodes and encodes UTF-8 by hand and uses ICU for case mapping and character properties.
 * next_code_point is the one decoder: is_valid_utf8 and trim walk text through it, and a bad
 * sequence becomes U+FFFD while still costing at least one byte, so every loop moves forward.
 * to_lower takes a byte-only path for pure ASCII and ICU's root-locale mapping otherwise.
 */
#include "base/text.hpp"

#include <cstdio>
#include <random>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace quellmark {

// Requires pos < s.size(). The lead byte sets how many continuation bytes follow and the smallest
// value that length may carry; for "\xE2\x82\xAC", cp goes 0x2, 0x82, then 0x20AC. Lead bytes 0x80
// to 0xC1 and 0xF5 to 0xFF fail at once and cost one byte.
char32_t next_code_point(std::string_view s, std::size_t& pos) {
  constexpr char32_t bad = 0xFFFD;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = byte(pos);
  if (c < 0x80) {
    ++pos;
    return c;
  }
  std::size_t need;
  char32_t cp;
  char32_t min;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1, cp = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2, cp = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3, cp = c & 0x07, min = 0x10000;
  } else {
    ++pos;
    return bad;
  }
  std::size_t i = pos + 1;
  for (std::size_t k = 0; k < need; ++k, ++i) {
    // A truncated sequence stops before the offending byte, so in "\xE2\x82A" the 'A' is read next
    // as itself.
    if (i >= s.size() || (byte(i) & 0xC0) != 0x80) {
      pos = i;  // skip the lead byte and the continuation bytes seen so far
      return bad;
    }
    cp = (cp << 6) | (byte(i) & 0x3F);
  }
  // Overlong forms (E0 80 80 gives 0, below 0x800), values past U+10FFFF and surrogates fail only
  // after the whole sequence is consumed.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    pos = i;
    return bad;
  }
  pos = i;
  return cp;
}

void append_utf8(std::string& out, char32_t cp) {
  // Out-of-range values and surrogates go out as U+FFFD; U+20AC comes out as E2 82 AC.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string random_key() {
  std::random_device device;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key;
  // Each draw keeps the low four bits of one random_device value: 32 draws, 128 bits.
  for (int i = 0; i < 32; ++i) key.push_back(kHex[device() & 15u]);
  return key;
}

std::string two_digits(std::uint32_t n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02u", n);
  return buf;
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t start = pos;
    // A real U+FFFD also decodes to 0xFFFD, so only a replacement not backed by the bytes EF BF BD
    // marks bad input.
    if (next_code_point(bytes, pos) == 0xFFFD && bytes.substr(start, pos - start) != "\xEF\xBF\xBD")
      return false;
  }
  return true;
}

std::string to_lower(std::string_view text) {
  // ASCII text lower-cases the same under the full mapping; skip ICU for it.
  bool ascii = true;
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  if (ascii) return ascii_lower(text);
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool is_alphabetic(char32_t cp) {
  return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_ALPHABETIC);
}

bool is_numeric(char32_t cp) {
  const auto mask = U_GET_GC_MASK(static_cast<UChar32>(cp));
  return (mask & (U_GC_ND_MASK | U_GC_NL_MASK | U_GC_NO_MASK)) != 0;
}

bool is_white_space(char32_t cp) {
  return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_WHITE_SPACE);
}

std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!is_white_space(next_code_point(text, next))) break;
    begin = next;
  }
  // From the end: step back to the start of the last code point each time.
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    // Steps back over at most three continuation bytes, a four-byte sequence's tail, and never
    // into the part already trimmed at the front.
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4)
      --start;
    std::size_t probe = start;
    const char32_t cp = next_code_point(text, probe);
    // A tail that does not decode to exactly the bytes up to end counts as non-space; for
    // "a\xC2\xA0", start lands on 1, U+00A0 is White_Space and end becomes 1.
    if (probe != end || !is_white_space(cp)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace quellmark
