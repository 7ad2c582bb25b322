#include "base/json.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "base/text.hpp"

namespace quellmark {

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

// ---------------------------------------------------------------------------------------
// Parsing: nlohmann's SAX events build our own tree, so repeated keys survive.

class TreeBuilder {
 public:
  using number_integer_t = nlohmann::json::number_integer_t;
  using number_unsigned_t = nlohmann::json::number_unsigned_t;
  using number_float_t = nlohmann::json::number_float_t;
  using string_t = nlohmann::json::string_t;
  using binary_t = nlohmann::json::binary_t;

  bool null() { return add(Value{}) != nullptr; }
  bool boolean(bool b) {
    Value v;
    v.type = Type::boolean;
    v.boolean = b;
    return add(std::move(v)) != nullptr;
  }
  bool number_integer(number_integer_t n) {
    Value v;
    if (n >= 0) {
      v.type = Type::unsigned_integer;
      v.unsigned_integer = static_cast<std::uint64_t>(n);
    } else {
      v.type = Type::negative_integer;
      v.negative_integer = n;
    }
    return add(std::move(v)) != nullptr;
  }
  bool number_unsigned(number_unsigned_t n) {
    Value v;
    v.type = Type::unsigned_integer;
    v.unsigned_integer = n;
    return add(std::move(v)) != nullptr;
  }
  bool number_float(number_float_t d, const string_t&) {
    Value v;
    v.type = Type::floating;
    v.floating = d;
    return add(std::move(v)) != nullptr;
  }
  bool string(string_t& s) {
    Value v;
    v.type = Type::string;
    v.string = std::move(s);
    return add(std::move(v)) != nullptr;
  }
  bool binary(binary_t&) {
    error_ = "binary values are not JSON";
    return false;
  }
  bool start_object(std::size_t) { return open(Type::object); }
  bool key(string_t& k) {
    stack_.back()->object.push_back(Member{std::move(k), Value{}});
    return true;
  }
  bool end_object() {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) { return open(Type::array); }
  bool end_array() {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    // "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error while
    // parsing value - invalid literal; last read: 'x'" -> the words without position.
    std::string msg = ex.what();
    if (auto colon = msg.find(": "); colon != std::string::npos) msg.erase(0, colon + 2);
    if (auto last = msg.find("; last read"); last != std::string::npos) msg.erase(last);
    error_ = msg;
    return false;
  }

  Value root;
  std::string error_;

 private:
  Value* add(Value v) {
    Value* slot = nullptr;
    if (stack_.empty()) {
      root = std::move(v);
      slot = &root;
    } else if (Value* top = stack_.back(); top->type == Type::array) {
      top->array.push_back(std::move(v));
      slot = &top->array.back();
    } else {
      top->object.back().value = std::move(v);
      slot = &top->object.back().value;
    }
    return slot;
  }
  bool open(Type type) {
    if (static_cast<int>(stack_.size()) >= max_depth) {
      error_ = "recursion limit exceeded";
      return false;
    }
    Value v;
    v.type = type;
    Value* slot = add(std::move(v));
    stack_.push_back(slot);
    return true;
  }

  // The open containers. A pointer stays valid: a container only grows while it is the
  // innermost open one, and then none of its children is open.
  std::vector<Value*> stack_;
};

Result<Value> convert(const nlohmann::json& j, int depth) {
  if (depth > max_depth) return Error{"recursion limit exceeded"};
  Value v;
  switch (j.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      break;
    case nlohmann::json::value_t::boolean:
      v.type = Type::boolean;
      v.boolean = j.get<bool>();
      break;
    case nlohmann::json::value_t::number_unsigned:
      v.type = Type::unsigned_integer;
      v.unsigned_integer = j.get<std::uint64_t>();
      break;
    case nlohmann::json::value_t::number_integer: {
      auto n = j.get<std::int64_t>();
      if (n >= 0) {
        v.type = Type::unsigned_integer;
        v.unsigned_integer = static_cast<std::uint64_t>(n);
      } else {
        v.type = Type::negative_integer;
        v.negative_integer = n;
      }
      break;
    }
    case nlohmann::json::value_t::number_float:
      v.type = Type::floating;
      v.floating = j.get<double>();
      break;
    case nlohmann::json::value_t::string:
      v.type = Type::string;
      v.string = j.get_ref<const std::string&>();
      break;
    case nlohmann::json::value_t::array:
      v.type = Type::array;
      v.array.reserve(j.size());
      for (const auto& item : j) {
        auto c = convert(item, depth + 1);
        if (!c) return c;
        v.array.push_back(std::move(*c));
      }
      break;
    case nlohmann::json::value_t::object:
      v.type = Type::object;
      v.object.reserve(j.size());
      for (auto it = j.begin(); it != j.end(); ++it) {
        auto c = convert(it.value(), depth + 1);
        if (!c) return c;
        v.object.push_back(Member{it.key(), std::move(*c)});
      }
      break;
    case nlohmann::json::value_t::binary:
      return Error{"binary values are not JSON"};
  }
  return v;
}

// How a text looks inside a reason: double quotes, with quotes, backslashes and control
// characters escaped.
std::string debug_quoted(std::string_view s) {
  std::string out = "\"";
  std::size_t pos = 0;
  while (pos < s.size()) {
    char32_t cp = next_code_point(s, pos);
    switch (cp) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case 0:
        out += "\\0";
        break;
      default:
        if (cp < 0x20 || cp == 0x7f) {
          char hex[16];
          auto r = std::to_chars(hex, hex + sizeof hex, static_cast<unsigned>(cp), 16);
          out += "\\u{";
          out.append(hex, r.ptr);
          out += '}';
        } else {
          append_utf8(out, cp);
        }
    }
  }
  out += '"';
  return out;
}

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
  if (type != Type::object) return nullptr;
  for (auto it = object.rbegin(); it != object.rend(); ++it)
    if (it->key == key) return &it->value;
  return nullptr;
}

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
  return false;
}

Result<Value> parse(std::string_view text) {
  // A byte-order mark is not JSON (the library would skip it silently).
  if (text.starts_with("\xEF\xBB\xBF")) return Error{"expected value"};
  TreeBuilder builder;
  try {
    bool ok =
        nlohmann::json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json,
                                  /*strict=*/true);
    if (!ok) return Error{builder.error_.empty() ? std::string("invalid JSON") : builder.error_};
  } catch (const std::exception& ex) {
    return Error{ex.what()};
  }
  return std::move(builder.root);
}

Result<Value> from_nlohmann(const nlohmann::json& value) {
  return convert(value, 0);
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
  auto lookup = [&](const std::string& w) -> Result<std::size_t> {
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == w) return i;
    return Error{unknown_variant(w, names)};
  };
  switch (v.type) {
    case Type::string:
      return lookup(v.string);
    case Type::object: {
      if (v.object.size() != 1) return Error{invalid_value("map", "map with a single key")};
      auto index = lookup(v.object[0].key);
      if (!index) return index;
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

Status read_record(const Value& v, std::string_view struct_name, std::initializer_list<Field> fields) {
  const Field* f = fields.begin();
  const std::size_t count = fields.size();
  if (v.type == Type::object) {
    std::uint64_t seen = 0;
    for (const Member& m : v.object) {
      std::size_t i = 0;
      while (i < count && f[i].name != m.key) ++i;
      if (i == count || i >= 64) continue;  // not ours: ignored
      const std::uint64_t bit = std::uint64_t{1} << i;
      if (seen & bit) return Error{duplicate_field(m.key)};
      seen |= bit;
      if (auto s = f[i].read(m.value); !s) return s;
    }
    for (std::size_t i = 0; i < count && i < 64; ++i)
      if (f[i].required && !(seen & (std::uint64_t{1} << i))) return Error{missing_field(f[i].name)};
    return {};
  }
  if (v.type == Type::array) {
    const std::size_t n = v.array.size();
    for (std::size_t i = 0; i < count; ++i) {
      if (i >= n) {
        if (f[i].required)
          return Error{invalid_length(n, "struct " + std::string(struct_name) + " with " +
                                             std::to_string(count) +
                                             (count == 1 ? " element" : " elements"))};
        continue;
      }
      if (auto s = f[i].read(v.array[i]); !s) return s;
    }
    if (n > count) return Error{invalid_length(n, "fewer elements in array")};
    return {};
  }
  return Error{invalid_type(v, "struct " + std::string(struct_name))};
}

}  // namespace quellmark::json
