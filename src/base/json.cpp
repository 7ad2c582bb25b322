/*
 * Checks nesting depth on raw text, builds the reason sentences, and reads typed values out of a
 * parsed `Value` tree. Scalar readers check the node's type and, for integers, the range of the
 * target width. They report failures through `invalid_type` or `invalid_value`. Records go through
 * `read_by_rule`, which feeds each object member or array element to a fresh `RecordRule`. That
 * rule tracks which fields were met in a 64-bit mask, then reports a missing, repeated or surplus
 * field. The first failing step ends the whole read.
 */
#include "base/json.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "base/text.hpp"

namespace quellmark {

// Counts brackets outside strings and fails as soon as the depth passes `limit`. For example,
// "[[1]]" with limit 1 fails at the second '['. It never checks that the text is valid JSON, and
// brackets inside strings such as "\"[[\"" do not count.
bool json_nesting_within(std::string_view text, int limit) noexcept {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;  // the escaped character cannot end the string
      else if (c == '"')
        in_string = false;
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        if (++depth > limit) return false;
        break;
      case ']':
      case '}':
        // Clamped at zero, so stray closers such as "]]" before "[[[" cannot bank depth that would
        // hide the later opening brackets.
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return true;
}

}  // namespace quellmark

namespace quellmark::json {

namespace {

// How a text looks inside a reason: double quotes, with quotes, backslashes and control
// characters escaped.
std::string debug_quoted(std::string_view s) {
  std::string out = "\"";
  std::size_t pos = 0;
  while (pos < s.size()) {
    char32_t cp = next_code_point(s, pos);
    if (const auto escape = short_escape(cp); !escape.empty()) {
      out += escape;
    } else if (cp == 0) {
      out += "\\0";
    } else if (cp < 0x20 || cp == 0x7f) {
      char hex[16];
      auto r = std::to_chars(hex, hex + sizeof hex, static_cast<unsigned>(cp), 16);
      out += "\\u{";
      out.append(std::string_view(hex, static_cast<std::size_t>(r.ptr - hex)));
      out += '}';
    } else {
      append_utf8(out, cp);
    }
  }
  out += '"';
  return out;
}

// A floating value fails as a wrong type even when it is whole, e.g. 1.0. A value of 256 read into
// u8 gives "invalid value: integer `256`, expected u8".
template <class U>
Status read_unsigned(const Value& v, U& out, std::string_view expected) {
  switch (v.type) {
    case Type::unsigned_integer:
      if (v.unsigned_integer > std::numeric_limits<U>::max())
        return Error{invalid_value("integer `" + std::to_string(v.unsigned_integer) + "`", expected)};
      out = static_cast<U>(v.unsigned_integer);
      return {};
    case Type::negative_integer:
      return Error{invalid_value("integer `" + std::to_string(v.negative_integer) + "`", expected)};
    default:
      return Error{invalid_type(v, expected)};
  }
}

template <class S>
Status read_signed(const Value& v, S& out, std::string_view expected) {
  switch (v.type) {
    case Type::unsigned_integer:
      // The cast of max to uint64 cannot lose anything because max is positive. For i32,
      // 2147483648 fails here and 2147483647 passes.
      if (v.unsigned_integer > static_cast<std::uint64_t>(std::numeric_limits<S>::max()))
        return Error{invalid_value("integer `" + std::to_string(v.unsigned_integer) + "`", expected)};
      out = static_cast<S>(v.unsigned_integer);
      return {};
    case Type::negative_integer:
      if (v.negative_integer < std::numeric_limits<S>::min())
        return Error{invalid_value("integer `" + std::to_string(v.negative_integer) + "`", expected)};
      out = static_cast<S>(v.negative_integer);
      return {};
    default:
      return Error{invalid_type(v, expected)};
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------

const Value* Value::find(std::string_view key) const {
  // Searches from the end, so with {"a":1,"a":2} the result is the 2.
  if (type != Type::object) return nullptr;
  for (auto it = object.rbegin(); it != object.rend(); ++it)
    if (it->key == key) return &it->value;
  return nullptr;
}

// Compares only the field that `type` selects, leaving the other payload fields out. Objects
// compare member by member in order, so {"a":1,"b":2} differs from {"b":2,"a":1}. A NaN floating
// value is unequal to itself.
bool operator==(const Value& a, const Value& b) {
  if (a.type != b.type) return false;
  switch (a.type) {
    case Type::null:
      return true;
    case Type::boolean:
      return a.boolean == b.boolean;
    case Type::unsigned_integer:
      return a.unsigned_integer == b.unsigned_integer;
    case Type::negative_integer:
      return a.negative_integer == b.negative_integer;
    case Type::floating:
      return a.floating == b.floating;
    case Type::string:
      return a.string == b.string;
    case Type::array:
      return a.array == b.array;
    case Type::object:
      return a.object == b.object;
  }
  // Reached only for a `type` outside the declared enumerators.
  return false;
}

// ---------------------------------------------------------------------------------------
// Reasons

std::string describe(const Value& v) {
  switch (v.type) {
    case Type::null:
      return "null";
    case Type::boolean:
      return v.boolean ? "boolean `true`" : "boolean `false`";
    case Type::unsigned_integer:
      return "integer `" + std::to_string(v.unsigned_integer) + "`";
    case Type::negative_integer:
      return "integer `" + std::to_string(v.negative_integer) + "`";
    case Type::floating:
      return "floating point `" + format_double(v.floating) + "`";
    case Type::string:
      return "string " + debug_quoted(v.string);
    case Type::array:
      return "sequence";
    case Type::object:
      return "map";
  }
  return "null";
}

std::string invalid_type(const Value& found, std::string_view expected) {
  std::string out = "invalid type: " + describe(found) + ", expected ";
  out += expected;
  return out;
}

std::string invalid_value(std::string_view found, std::string_view expected) {
  std::string out = "invalid value: ";
  out += found;
  out += ", expected ";
  out += expected;
  return out;
}

std::string missing_field(std::string_view name) {
  return "missing field `" + std::string(name) + "`";
}
std::string duplicate_field(std::string_view name) {
  return "duplicate field `" + std::string(name) + "`";
}

// With two names the result is "unknown variant `x`, expected `a` or `b`". Three or more are
// listed after "one of", separated by commas.
std::string unknown_variant(std::string_view got, std::span<const std::string_view> names) {
  std::string out = "unknown variant `" + std::string(got) + "`, ";
  if (names.empty()) return out + "there are no variants";
  out += "expected ";
  if (names.size() == 1) return out + "`" + std::string(names[0]) + "`";
  if (names.size() == 2) return out + "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
  out += "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += '`';
    out += names[i];
    out += '`';
  }
  return out;
}

std::string invalid_length(std::size_t n, std::string_view expected) {
  std::string out = "invalid length " + std::to_string(n) + ", expected ";
  out += expected;
  return out;
}

// ---------------------------------------------------------------------------------------
// Typed reading

Result<std::size_t> read_word(const Value& v, std::span<const std::string_view> names) {
  // The result is the position of the first matching name, so an alias gives its own index, whose
  // `values` entry is the aliased value.
  auto lookup = [&](const std::string& w) -> Result<std::size_t> {
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == w) return i;
    return Error{unknown_variant(w, names)};
  };
  switch (v.type) {
    case Type::string:
      return lookup(v.string);
    case Type::object: {
      // Both {} and {"a":null,"b":null} fail here before any word is looked up.
      if (v.object.size() != 1) return Error{invalid_value("map", "map with a single key")};
      auto index = lookup(v.object[0].key);
      if (!index) return index;
      // The word is checked before the value, so {"bogus": 1} reports the unknown variant rather
      // than the non-null value.
      if (!v.object[0].value.is_null()) return Error{invalid_type(v.object[0].value, "unit")};
      return index;
    }
    default:
      return Error{invalid_type(v, "string or map")};
  }
}

Status read_value(const Value& v, bool& out) {
  if (v.type != Type::boolean) return Error{invalid_type(v, "a boolean")};
  out = v.boolean;
  return {};
}

Status read_value(const Value& v, std::string& out) {
  if (v.type != Type::string) return Error{invalid_type(v, "a string")};
  out = v.string;
  return {};
}

Status read_value(const Value& v, std::uint8_t& out) {
  return read_unsigned(v, out, "u8");
}
Status read_value(const Value& v, std::uint16_t& out) {
  return read_unsigned(v, out, "u16");
}
Status read_value(const Value& v, std::uint32_t& out) {
  return read_unsigned(v, out, "u32");
}
Status read_value(const Value& v, std::uint64_t& out) {
  return read_unsigned(v, out, "u64");
}
Status read_value(const Value& v, std::int32_t& out) {
  return read_signed(v, out, "i32");
}
Status read_value(const Value& v, std::int64_t& out) {
  return read_signed(v, out, "i64");
}

// Integers are converted, so values above 2^53 may round to the nearest double.
Status read_value(const Value& v, double& out) {
  switch (v.type) {
    case Type::unsigned_integer:
      out = static_cast<double>(v.unsigned_integer);
      return {};
    case Type::negative_integer:
      out = static_cast<double>(v.negative_integer);
      return {};
    case Type::floating:
      out = v.floating;
      return {};
    default:
      return Error{invalid_type(v, "f64")};
  }
}

Status read_value(const Value& v, Value& out) {
  out = v;
  return {};
}

// The lookup is linear over the table. A field at index 2 owns bit 4 of `seen_`. Fields at index
// 64 or beyond have no bit, so keys naming them are treated as unknown and skipped.
Result<const Field*> RecordRule::member(std::string_view key) {
  std::size_t i = 0;
  while (i < fields_.size() && fields_[i].name != key) ++i;
  if (i == fields_.size() || i >= 64) return static_cast<const Field*>(nullptr);  // not ours: ignored
  const std::uint64_t bit = std::uint64_t{1} << i;
  if (seen_ & bit) return Error{duplicate_field(key)};
  seen_ |= bit;
  return &fields_[i];
}

// Reports the first missing required field in table order, not in document order, and only among
// the first 64 fields.
Status RecordRule::end_members() const {
  for (std::size_t i = 0; i < fields_.size() && i < 64; ++i)
    if (fields_[i].required && !(seen_ & (std::uint64_t{1} << i)))
      return Error{missing_field(fields_[i].name)};
  return {};
}

// With three fields, the third required, and two elements, the reason is "invalid length 2,
// expected struct AppRef with 3 elements". A missing required field is reported before a surplus,
// and both cannot hold at once.
Status RecordRule::end_elements(std::size_t n) const {
  const std::size_t count = fields_.size();
  for (std::size_t i = n; i < count; ++i)
    if (fields_[i].required)
      return Error{invalid_length(n, "struct " + std::string(name_) + " with " + std::to_string(count) +
                                         (count == 1 ? " element" : " elements"))};
  if (n > count) return Error{invalid_length(n, "fewer elements in array")};
  return {};
}

Error RecordRule::not_a_record(const Value& v) const {
  return Error{invalid_type(v, "struct " + std::string(name_))};
}

namespace {

// `rule` is taken by value, so each record starts with an empty `seen_` mask. Nested records read
// through their own `Field::read` get their own rule.
Status read_by_rule(const Value& v, RecordRule rule) {
  if (v.type == Type::object) {
    for (const Member& m : v.object) {
      auto field = rule.member(m.key);
      if (!field) return std::move(field).take_error();
      // A null field means the key belongs to no field, so its value is skipped unread, even when
      // it would not parse as anything.
      if (*field == nullptr) continue;
      if (auto s = (*field)->read(m.value); !s) return s;
    }
    return rule.end_members();
  }
  if (v.type == Type::array) {
    for (std::size_t i = 0; i < v.array.size(); ++i) {
      const Field* field = rule.element(i);
      // Elements past the last field are not read. `end_elements` turns the surplus into the
      // "fewer elements in array" reason.
      if (field == nullptr) break;
      if (auto s = field->read(v.array[i]); !s) return s;
    }
    return rule.end_elements(v.array.size());
  }
  return rule.not_a_record(v);
}

}  // namespace

// The span points into the initializer list, which stays alive until this call returns, so the
// rule never outlives the fields.
Status read_record(const Value& v, std::string_view struct_name, std::initializer_list<Field> fields) {
  return read_by_rule(v, RecordRule(struct_name, std::span<const Field>(fields.begin(), fields.size())));
}

Status read_record(const Value& v, const Record& record) {
  return read_by_rule(v, RecordRule(record.name, record.fields));
}

}  // namespace quellmark::json
