/*
 * Turns values into JSON text. format_double lays out the shortest round-trip digits of a double,
 * and append_quoted escapes a string and replaces invalid UTF-8. Writer appends tokens to its
 * buffer, keeping one has-items flag per open container to place commas and indentation, while
 * after_key_ ties a member's value to the key written just before it. The write_value overloads
 * map C++ types and Value trees onto these calls.
 */
#include "base/json.hpp"

#include <charconv>
#include <cmath>

#include "base/text.hpp"

namespace quellmark::json {

// The shortest text that reads back as `d`, in the usual JSON-writer layout: plain decimals
// for moderate exponents ("100.0", "0.001"), exponent form beyond them ("1e300", "1.5e-7").
std::string format_double(double d) {
  // These words are not JSON numbers; Writer::floating writes null for them and never passes them
  // here.
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  char buf[64];
  // Scientific form with no precision gives the shortest digits that read back exactly, e.g.
  // 123.45 as "1.2345e+02".
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  std::string out;
  if (!sci.empty() && sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  auto e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos))
    if (c != '.') digits += c;
  int exp10 = 0;
  // from_chars takes no leading '+', so it is skipped: "e+02" reads as 2.
  std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp10);
  const int len = static_cast<int>(digits.size());
  const int kk = exp10 + 1;  // position of the decimal point relative to the digits
  // Zero prints as "0e+00"; the sign was kept above, so -0.0 gives "-0.0".
  if (digits == "0") return out + "0.0";
  // Whole values: 100.0 is "1e+02", so digits "1" and kk 3, padded with two zeros to "100.0".
  if (kk >= len && kk <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(kk - len), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(kk));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    out += digits[0];
    if (len > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(kk - 1);
  }
  return out;
}

// ---------------------------------------------------------------------------------------
// Writing

std::string_view short_escape(char32_t c) {
  switch (c) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    default:
      return {};
  }
}

void append_quoted(std::string& out, std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  std::size_t pos = 0;
  while (pos < s.size()) {
    const auto c = static_cast<unsigned char>(s[pos]);
    if (c < 0x80) {
      ++pos;
      if (const auto escape = short_escape(c); !escape.empty()) {
        out += escape;
      } else if (c == '\b') {
        out += "\\b";
      } else if (c == '\f') {
        out += "\\f";
      } else if (c < 0x20) {
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 0xf];
      } else {
        out += static_cast<char>(c);
      }
      continue;
    }
    const std::size_t start = pos;
    char32_t cp = next_code_point(s, pos);
    // A U+FFFD decoded from bytes other than EF BF BD marks an invalid sequence and is written as
    // one replacement character; other code points keep their original bytes.
    if (cp == 0xFFFD && s.substr(start, pos - start) != "\xEF\xBF\xBD")
      out += "\xEF\xBF\xBD";  // a bad sequence
    else
      out.append(s.data() + start, pos - start);
  }
  out += '"';
}

void Writer::newline_indent() {
  out_ += '\n';
  out_.append(2 * has_items_.size(), ' ');
}

void Writer::before_value() {
  // A member's value follows its key with no comma or newline.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_items_.empty()) return;
  if (has_items_.back()) out_ += ',';
  has_items_.back() = true;
  if (style_ == Style::pretty) newline_indent();
}

void Writer::key(std::string_view k) {
  // Cleared first so the key itself counts as the container's next item and gets its comma and
  // newline.
  after_key_ = false;
  before_value();
  append_quoted(out_, k);
  out_ += style_ == Style::pretty ? ": " : ":";
  after_key_ = true;
}

void Writer::open(char bracket) {
  before_value();
  out_ += bracket;
  has_items_.push_back(false);
}

void Writer::close(char bracket) {
  if (has_items_.empty()) return;
  const bool had = has_items_.back();
  has_items_.pop_back();
  // An empty container closes on the line it opened, as "[]" or "{}"; with no open container
  // nothing is written.
  if (had && style_ == Style::pretty) newline_indent();
  out_ += bracket;
}

void Writer::null() {
  before_value();
  out_ += "null";
}
void Writer::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
}
void Writer::unsigned_integer(std::uint64_t n) {
  before_value();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  out_.append(buf, r.ptr);
}
void Writer::integer(std::int64_t n) {
  before_value();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  out_.append(buf, r.ptr);
}
void Writer::floating(double d) {
  before_value();
  out_ += std::isfinite(d) ? format_double(d) : "null";
}
void Writer::string(std::string_view s) {
  before_value();
  append_quoted(out_, s);
}
void Writer::raw(std::string_view json_text) {
  before_value();
  // Appended as is, with comma handling but no check that it is JSON.
  out_ += json_text;
}

void write_value(Writer& w, bool b) {
  w.boolean(b);
}
void write_value(Writer& w, std::string_view s) {
  w.string(s);
}
void write_value(Writer& w, const std::string& s) {
  w.string(s);
}
void write_value(Writer& w, const char* s) {
  w.string(s ? std::string_view(s) : std::string_view());
}
void write_value(Writer& w, std::uint8_t n) {
  w.unsigned_integer(n);
}
void write_value(Writer& w, std::uint16_t n) {
  w.unsigned_integer(n);
}
void write_value(Writer& w, std::uint32_t n) {
  w.unsigned_integer(n);
}
void write_value(Writer& w, std::uint64_t n) {
  w.unsigned_integer(n);
}
void write_value(Writer& w, std::int32_t n) {
  w.integer(n);
}
void write_value(Writer& w, std::int64_t n) {
  w.integer(n);
}
void write_value(Writer& w, double d) {
  w.floating(d);
}

void write_value(Writer& w, const Value& v) {
  switch (v.type) {
    case Type::null:
      w.null();
      break;
    case Type::boolean:
      w.boolean(v.boolean);
      break;
    case Type::unsigned_integer:
      w.unsigned_integer(v.unsigned_integer);
      break;
    case Type::negative_integer:
      w.integer(v.negative_integer);
      break;
    case Type::floating:
      w.floating(v.floating);
      break;
    case Type::string:
      w.string(v.string);
      break;
    case Type::array:
      w.begin_array();
      for (const Value& item : v.array) write_value(w, item);
      w.end_array();
      break;
    case Type::object:
      w.begin_object();
      // Members are written in their stored order, so a repeated key is written again.
      for (const Member& m : v.object) {
        w.key(m.key);
        write_value(w, m.value);
      }
      w.end_object();
      break;
  }
}

}  // namespace quellmark::json
