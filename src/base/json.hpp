// The JSON tool every record of the data folder and every command argument goes through.
//
// A text is read with `read_text<T>`, which gives exactly what parsing the tree and reading
// it gives, without building the whole tree first (json_stream.hpp): records that list their
// fields through `json_record`, sequences and maps are read item by item.
//
// Reading is two steps:
//   1. A tree (`json::Value`). `parse` builds it from text and keeps every member of an
//      object in document order, repeated keys included (a library DOM would silently keep
//      only the last one, and a repeated field must fail a record). `from_nlohmann`
//      converts a value that was already parsed elsewhere (the page's command arguments,
//      where a repeated key already kept its last value and members iterate in ascending
//      byte order of their keys).
//   2. Typed reading with `read_value(const Value&, T&)`: overloads for booleans, texts,
//      unsigned and signed integers of each width, optionals (null = none), vectors, maps
//      (a repeated key keeps its last value), enumerations by their words, and records
//      through `read_record` with a field table. Record types add their own
//      `read_value` overload in their namespace (found by argument-dependent lookup).
//
// A failed reading gives one reason sentence in the words users of these files already
// know, with no line or column:
//   missing field `x`                      duplicate field `x`
//   invalid type: string "x", expected u32  invalid value: integer `256`, expected u8
//   unknown variant `Blunt`, expected one of `gentle`, `straight`, `blunt`, `unfiltered`
//   invalid length 2, expected struct AppRef with 3 elements
// The first problem met while walking the tree in member order is the one reported; a
// missing required field is noticed only after every present member was read.
//
// Records are JSON objects; a record is also accepted as an array of its values in field
// order. Unknown keys are ignored. An enumeration reads from its word or from an object
// whose only member is the word with a null value ({"building": null}).
//
// Writing goes through `Writer` (compact, or pretty with two-space indentation and no final
// line break) with `write_value` overloads mirroring the readers. Records write their keys
// in their own fixed order; maps are written in ascending byte order of their keys
// (std::map<std::string, ...> already iterates that way); texts with invalid UTF-8 have the
// bad bytes replaced by U+FFFD. Writing never throws (beyond running out of memory).
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/json_nesting.hpp"
#include "base/result.hpp"

namespace quellmark::json {

// ---------------------------------------------------------------------------------------
// The tree

enum class Type : std::uint8_t {
  null,
  boolean,
  unsigned_integer,  // an integer token >= 0 that fits 64 bits
  negative_integer,  // an integer token < 0 that fits 64 bits
  floating,          // a number with a fraction or exponent, or an integer beyond 64 bits
  string,
  array,
  object,
};

struct Member;

struct Value {
  Type type = Type::null;
  bool boolean = false;
  std::uint64_t unsigned_integer = 0;
  std::int64_t negative_integer = 0;
  double floating = 0.0;
  std::string string;
  std::vector<Value> array;
  std::vector<Member> object;  // document order; a repeated key appears twice

  bool is_null() const { return type == Type::null; }
  bool is_object() const { return type == Type::object; }
  // The value of the LAST member named `key` of an object (the one a "last value wins"
  // reader would see), or null when absent or when this is not an object.
  const Value* find(std::string_view key) const;

  friend bool operator==(const Value&, const Value&);
};

struct Member {
  std::string key;
  Value value;
  friend bool operator==(const Member&, const Member&) = default;
};

// Nesting deeper than this fails a parse or a conversion (it keeps hostile input from
// exhausting the stack of the recursive readers).
inline constexpr int max_depth = kJsonMaxDepth;

// Parses one JSON text: one value, optionally surrounded by blank space, nothing else
// (a byte-order mark or trailing characters fail). Strings must be valid UTF-8.
Result<Value> parse(std::string_view text);

// Converts an already parsed value. Objects come out in the library's iteration order
// (ascending byte order of keys); non-negative integers become unsigned_integer.
Result<Value> from_nlohmann(const nlohmann::json& value);

// ---------------------------------------------------------------------------------------
// Reason texts (exposed for readers that check things the typed readers cannot)

// "null", "boolean `true`", "integer `-5`", "floating point `1.5`", "string \"x\"",
// "sequence", "map".
std::string describe(const Value& value);
// "invalid type: <describe(found)>, expected <expected>"
std::string invalid_type(const Value& found, std::string_view expected);
// "invalid value: <found>, expected <expected>" (found is already described)
std::string invalid_value(std::string_view found, std::string_view expected);
std::string missing_field(std::string_view name);
std::string duplicate_field(std::string_view name);
// "unknown variant `<got>`, expected one of `a`, `b`, `c`" ("`a` or `b`" for two names).
std::string unknown_variant(std::string_view got, std::span<const std::string_view> names);
// "invalid length <n>, expected <expected>"
std::string invalid_length(std::size_t n, std::string_view expected);

// ---------------------------------------------------------------------------------------
// Enumerations

// Specialize for an enumeration to read and write it by words:
//   template <> struct EnumWords<Tone> {
//     static constexpr std::string_view names[] = {"gentle", "straight", "blunt", "unfiltered"};
//     static constexpr Tone values[] = {Tone::gentle, Tone::straight, Tone::blunt, Tone::blunt};
//   };
// `names` are in declared order (also the order the "unknown variant" reason lists them);
// an alias maps to the same value as an earlier name and is never written.
template <class E>
struct EnumWords;

template <class E>
concept WordEnum = std::is_enum_v<E> && requires {
  EnumWords<E>::names;
  EnumWords<E>::values;
};

// The written word of a value.
template <WordEnum E>
std::string_view word(E e) {
  const auto& values = EnumWords<E>::values;
  for (std::size_t i = 0; i < std::size(values); ++i)
    if (values[i] == e) return EnumWords<E>::names[i];
  return {};
}

// The value of a word (aliases included); letter case counts.
template <WordEnum E>
std::optional<E> from_word(std::string_view w) {
  const auto& names = EnumWords<E>::names;
  for (std::size_t i = 0; i < std::size(names); ++i)
    if (names[i] == w) return EnumWords<E>::values[i];
  return std::nullopt;
}

// Reads a word from a string or a {"word": null} object; gives the index into `names`.
Result<std::size_t> read_word(const Value& value, std::span<const std::string_view> names);

// ---------------------------------------------------------------------------------------
// Typed reading

Status read_value(const Value& v, bool& out);
Status read_value(const Value& v, std::string& out);
Status read_value(const Value& v, std::uint8_t& out);
Status read_value(const Value& v, std::uint16_t& out);
Status read_value(const Value& v, std::uint32_t& out);
Status read_value(const Value& v, std::uint64_t& out);
Status read_value(const Value& v, std::int32_t& out);
Status read_value(const Value& v, std::int64_t& out);
Status read_value(const Value& v, double& out);  // any number
// Keeps the subtree as it is (for fields read later or passed on whole).
Status read_value(const Value& v, Value& out);

template <class T>
Status read_value(const Value& v, std::optional<T>& out);
template <class T>
Status read_value(const Value& v, std::vector<T>& out);
template <class T, class C>
Status read_value(const Value& v, std::map<std::string, T, C>& out);
template <WordEnum E>
Status read_value(const Value& v, E& out);

template <WordEnum E>
Status read_value(const Value& v, E& out) {
  auto index = read_word(v, std::span<const std::string_view>(EnumWords<E>::names));
  if (!index) return std::move(index).take_error();
  out = EnumWords<E>::values[*index];
  return {};
}

template <class T>
Status read_value(const Value& v, std::optional<T>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  T inner{};
  if (auto s = read_value(v, inner); !s) return s;
  out = std::move(inner);
  return {};
}

template <class T>
Status read_value(const Value& v, std::vector<T>& out) {
  if (v.type != Type::array) return Error{invalid_type(v, "a sequence")};
  std::vector<T> items;
  items.reserve(v.array.size());
  for (const Value& item : v.array) {
    T one{};
    if (auto s = read_value(item, one); !s) return s;
    items.push_back(std::move(one));
  }
  out = std::move(items);
  return {};
}

template <class T, class C>
Status read_value(const Value& v, std::map<std::string, T, C>& out) {
  if (v.type != Type::object) return Error{invalid_type(v, "a map")};
  std::map<std::string, T, C> map;
  for (const Member& m : v.object) {
    T one{};
    if (auto s = read_value(m.value, one); !s) return s;
    map.insert_or_assign(m.key, std::move(one));  // a repeated key keeps its last value
  }
  out = std::move(map);
  return {};
}

class Sink;
struct Record;

// Records whose fields come from `json_record(T&)` (found by argument-dependent lookup),
// which lets a text reader read them member by member (see json_stream.hpp).
template <class T>
concept RecordType = requires(T& t) {
  { json_record(t) } -> std::same_as<Record>;
};

template <class T>
struct ItemShape : std::false_type {};
template <class T>
struct ItemShape<std::vector<T>> : std::true_type {};
template <class T, class C>
struct ItemShape<std::map<std::string, T, C>> : std::true_type {};

// Values a text reader takes item by item instead of building their tree first: records
// with a field table, sequences, maps, and optionals of these.
template <class T>
struct Streams : std::bool_constant<RecordType<T> || ItemShape<T>::value> {};
template <class T>
struct Streams<std::optional<T>> : Streams<T> {};

// The sink that reads a `T` at `target` item by item (defined in json_stream.hpp).
template <class T>
std::unique_ptr<Sink> open_sink(void* target);

// One field of a record: its key, whether it is required, and how to read its value into
// the target (which holds the value for a missing key beforehand): from its tree with
// `read`, or, when `stream` is set, item by item from a text (same rules, same results).
struct Field {
  std::string_view name;
  std::function<Status(const Value&)> read;
  bool required = false;
  std::unique_ptr<Sink> (*stream)(void* target) = nullptr;
  void* target = nullptr;
};

template <class T>
Field typed_field(std::string_view name, T& target, bool required) {
  Field f{name, [&target](const Value& v) { return read_value(v, target); }, required};
  if constexpr (Streams<T>::value) {
    f.stream = &open_sink<T>;
    f.target = &target;
  }
  return f;
}

// An optional field read with the overload for the target's type.
template <class T>
Field field(std::string_view name, T& target) {
  return typed_field(name, target, false);
}
// A required field read with the overload for the target's type.
template <class T>
Field required_field(std::string_view name, T& target) {
  return typed_field(name, target, true);
}
// A field read with a reader of its own: Status reader(const Value&, T&).
template <class T, class Reader>
Field field_with(std::string_view name, T& target, Reader reader, bool required = false) {
  return Field{name, [&target, reader](const Value& v) { return reader(v, target); }, required};
}

// Reads a record named `struct_name` ("Block" gives "struct Block" in reasons).
// Object form: members in their order, unknown keys ignored, a repeated field fails with
// "duplicate field", then the first missing required field (in `fields` order) fails.
// Array form: element i is field i; too few elements fail when a required field is left
// without one, too many always fail. At most 64 fields.
Status read_record(const Value& v, std::string_view struct_name, std::initializer_list<Field> fields);

// A record's name and field table, for records read both from trees and item by item.
struct Record {
  std::string_view name;
  std::vector<Field> fields;
};
Status read_record(const Value& v, const Record& record);

// The record rule above, fed one member or element at a time; both readers go through it.
class RecordRule {
 public:
  RecordRule(std::string_view struct_name, std::span<const Field> fields)
      : name_(struct_name), fields_(fields) {}
  // Object form: the field that `key` names, null when the key is not ours; a field met a
  // second time fails.
  Result<const Field*> member(std::string_view key);
  // After an object's last member: the first required field that was not met.
  Status end_members() const;
  // Array form: the field of element `i`, null past the last field.
  const Field* element(std::size_t i) const { return i < fields_.size() ? &fields_[i] : nullptr; }
  // After an array's `n` elements: a required field left without one, or too many.
  Status end_elements(std::size_t n) const;
  // Neither an object nor an array.
  Error not_a_record(const Value& v) const;

 private:
  std::string_view name_;
  std::span<const Field> fields_;
  std::uint64_t seen_ = 0;
};

// Reads a whole value of type T (default-constructed first, so a record's missing keys
// keep their member defaults).
template <class T>
Result<T> read(const Value& v) {
  T out{};
  if (auto s = read_value(v, out); !s) return std::move(s).take_error();
  return out;
}

// Reads a JSON text as T: the same result as read<T>(parse(text)), for every text, without
// building the whole tree first (see json_stream.hpp).
template <class T>
Result<T> read_text(std::string_view text);

// ---------------------------------------------------------------------------------------
// Writing

enum class Style : std::uint8_t {
  compact,  // no blanks or line breaks between tokens
  pretty,   // two-space indentation, "key": value, [] and {} when empty, no final newline
};

class Writer {
 public:
  explicit Writer(Style style = Style::compact) : style_(style) {}

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  // The key of the next value inside an object.
  void key(std::string_view k);

  void null();
  void boolean(bool b);
  void unsigned_integer(std::uint64_t n);
  void integer(std::int64_t n);
  void floating(double d);  // shortest form that reads back the same; NaN/inf as null
  void string(std::string_view s);
  // A value given as JSON text that the caller vouches for (written as it is).
  void raw(std::string_view json_text);

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void open(char bracket);
  void close(char bracket);
  void before_value();
  void newline_indent();

  Style style_;
  std::string out_;
  std::vector<bool> has_items_;  // one per open container
  bool after_key_ = false;
};

// The shortest decimal text that reads back as `d`: "100.0", "0.5", "0.0001", "1e300",
// "1.5e-7" (plain digits for moderate exponents, exponent form beyond them).
std::string format_double(double d);

// The backslash escape that JSON texts and reason texts both give a quotation mark, a
// backslash, a line feed, a carriage return and a tab; empty for any other character.
std::string_view short_escape(char32_t c);

// Appends `s` as a JSON string: quotation mark, backslash and control characters escaped
// (\b \f \n \r \t, others as \u00xx), everything else as it is, invalid UTF-8 replaced by
// U+FFFD.
void append_quoted(std::string& out, std::string_view s);

void write_value(Writer& w, bool b);
void write_value(Writer& w, std::string_view s);
void write_value(Writer& w, const std::string& s);
void write_value(Writer& w, const char* s);
void write_value(Writer& w, std::uint8_t n);
void write_value(Writer& w, std::uint16_t n);
void write_value(Writer& w, std::uint32_t n);
void write_value(Writer& w, std::uint64_t n);
void write_value(Writer& w, std::int32_t n);
void write_value(Writer& w, std::int64_t n);
void write_value(Writer& w, double d);
void write_value(Writer& w, const Value& v);  // a tree, members in its order

template <class T>
void write_value(Writer& w, const std::optional<T>& v);
template <class T>
void write_value(Writer& w, const std::vector<T>& v);
template <class T, class C>
void write_value(Writer& w, const std::map<std::string, T, C>& m);
template <WordEnum E>
void write_value(Writer& w, E e);

template <WordEnum E>
void write_value(Writer& w, E e) {
  w.string(word(e));
}

template <class T>
void write_value(Writer& w, const std::optional<T>& v) {
  if (v)
    write_value(w, *v);
  else
    w.null();
}

template <class T>
void write_value(Writer& w, const std::vector<T>& v) {
  w.begin_array();
  for (const T& item : v) write_value(w, item);
  w.end_array();
}

template <class T, class C>
void write_value(Writer& w, const std::map<std::string, T, C>& m) {
  w.begin_object();
  for (const auto& [k, item] : m) {
    w.key(k);
    write_value(w, item);
  }
  w.end_object();
}

// The key and its value (a comma before it unless it is the object's first field).
template <class T>
void write_field(Writer& w, std::string_view key, const T& value) {
  w.key(key);
  write_value(w, value);
}

// The whole value as JSON text.
template <class T>
std::string to_text(const T& value, Style style = Style::compact) {
  Writer w(style);
  write_value(w, value);
  return w.take();
}

}  // namespace quellmark::json

#include "base/json_stream.hpp"
