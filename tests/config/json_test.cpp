/*
 * Tests the JSON layer end to end. Text is parsed into Value trees whose objects keep their
 * members as an ordered list and whose numbers keep their kind. Values from nlohmann and outside
 * texts are brought in under the same depth bound. read<T> and read_text turn Values into C++
 * types and give exact reason texts on failure, and to_text writes Values and containers back in
 * compact or pretty form. The depth tests check that parse, the quick nesting check and the
 * outside-text parser all agree at max_depth.
 */
#include "base/json.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>

#include "config/config.hpp"

namespace quellmark::json {
namespace {

// Empty arrays nested `depth` deep.
std::string nested(int depth) {
  // For depth 3 this gives "[[[]]]", so nested(max_depth) sits exactly at the limit and
  // nested(max_depth + 1) is one level past it.
  return std::string(depth, '[') + std::string(depth, ']');
}

// Members are held in text order with duplicates kept, so all three entries of this object survive
// parsing; lookup is checked for both a hit and a miss.
TEST(JsonParse, KeepsRepeatedKeysInDocumentOrder) {
  auto v = parse(R"({"b":1,"a":2,"b":3})");
  ASSERT_TRUE(v.ok()) << v.error();
  ASSERT_EQ(v->object.size(), 3u);
  EXPECT_EQ(v->object[0].key, "b");
  EXPECT_EQ(v->object[1].key, "a");
  EXPECT_EQ(v->find("b")->unsigned_integer, 3u);  // find sees the last one
  EXPECT_EQ(v->find("zzz"), nullptr);
}

// A bare digit run is unsigned and a leading minus makes it negative. A fraction or exponent makes
// it floating even when the value is whole, as with 1e2. 18446744073709551615 is the largest
// 64-bit unsigned value; one more no longer fits, so it is kept as floating instead of being
// refused.
TEST(JsonParse, NumbersKeepTheirKind) {
  struct Case {
    const char* text;
    Type type;
  } cases[] = {
      {"5", Type::unsigned_integer},
      {"-5", Type::negative_integer},
      {"1.0", Type::floating},
      {"1e2", Type::floating},
      {"18446744073709551615", Type::unsigned_integer},
      {"18446744073709551616", Type::floating},  // beyond 64 bits
  };
  for (const auto& c : cases) {
    auto v = parse(c.text);
    ASSERT_TRUE(v.ok()) << c.text;
    EXPECT_EQ(v->type, c.type) << c.text;
  }
}

// Refused texts: empty or blank input, content after the value, a stray closing brace, bytes
// before the value, an invalid byte inside a string, a trailing comma, a missing separator, a
// cut-off literal and single quotes.
TEST(JsonParse, RejectsWhatIsNotOneJsonValue) {
  const char* bad[] = {
      "", "   ", "{} x", "{}}", "\xEF\xBB\xBF{}", "{\"a\":\"\xff\"}", "{\"a\":1,}", "[1 2]", "nul", "{'a':1}",
  };
  for (const char* text : bad) {
    auto v = parse(text);
    EXPECT_FALSE(v.ok()) << text;
    EXPECT_EQ(v.error().find("line"), std::string::npos) << v.error();  // no positions
  }
  // Space, newline, tab and carriage return around the single value are accepted.
  EXPECT_TRUE(parse(" \n\t{} \r\n").ok());
}

// Empty arrays exactly max_depth deep parse, and one more level is refused.
TEST(JsonParse, DepthIsBounded) {
  const std::string deep_ok = nested(max_depth), deep_bad = nested(max_depth + 1);
  EXPECT_TRUE(parse(deep_ok).ok());
  EXPECT_FALSE(parse(deep_bad).ok());

  // Three hundred arrays wrapped around null are past the bound, so from_nlohmann refuses a deep
  // library value, not only deep text.
  nlohmann::json j = nullptr;
  for (int i = 0; i < 300; ++i) j = nlohmann::json::array({j});
  EXPECT_FALSE(from_nlohmann(j).ok());
}

// json_nesting_within pre-checks raw text and must give the same verdict as parse at max_depth.
TEST(JsonParse, NestingCheckAgreesWithTheParser) {
  const std::string deep_ok = nested(max_depth), deep_bad = nested(max_depth + 1);
  EXPECT_TRUE(json_nesting_within(deep_ok));
  EXPECT_FALSE(json_nesting_within(deep_bad));
  // Arrays and objects count together: max_depth/2 brackets followed by max_depth braces goes past
  // the bound even though nothing is closed.
  EXPECT_FALSE(json_nesting_within(std::string(max_depth / 2, '[') + std::string(max_depth, '{')));
  // Brackets in texts do not count, escaped quotes do not end a text, siblings do not add up.
  EXPECT_TRUE(json_nesting_within(R"(["\"[[[[", "\\", ")" + std::string(500, '{') + R"("])"));
  // The second argument replaces max_depth, so 1000 levels pass against a bound of 1000.
  EXPECT_TRUE(json_nesting_within(std::string(1000, '[') + std::string(1000, ']'), 1000));
  // A thousand siblings, each two deep inside one outer array, reach depth 3: this passes at 3 and
  // fails at 2, so depth is a maximum, not a sum.
  std::string siblings;
  for (int i = 0; i < 1000; ++i) siblings += "[[]],";
  EXPECT_TRUE(json_nesting_within("[" + siblings + "1]", 3));
  EXPECT_FALSE(json_nesting_within("[" + siblings + "1]", 2));
}

// parse_outside_json returns an nlohmann value, with is_discarded set on refusal, under the same
// depth bound as parse.
TEST(JsonParse, OutsideTextsAsLibraryValuesHaveTheSameBound) {
  const std::string deep_ok = nested(max_depth), deep_bad = nested(max_depth + 1);
  EXPECT_TRUE(parse_outside_json(deep_ok).is_array());
  // Objects 150000 deep are refused, as are a truncated array and empty text.
  const std::string far = std::string(150'000, '{') + std::string(150'000, '}');
  for (const std::string& refused : {deep_bad, far, std::string("[1,"), std::string("")})
    EXPECT_TRUE(parse_outside_json(refused).is_discarded()) << refused.substr(0, 20);
  // The dump comes out key-sorted because nlohmann's default object type is an ordered map, so b,a
  // is written back as a,b.
  EXPECT_EQ(parse_outside_json(R"({"b":1,"a":[null]})").dump(), R"({"a":[null],"b":1})");
}

// The library's own parser keeps one entry per key, so five members become four, with b holding
// its last value 3. from_nlohmann then orders members by key bytes, putting uppercase B before
// lowercase a.
TEST(JsonParse, ParsedLibraryValuesComeInByteOrderWithLastValues) {
  auto j = nlohmann::json::parse(R"({"b":1,"B":true,"a":2,"b":3,"\u00e9":null})");
  auto v = from_nlohmann(j);
  ASSERT_TRUE(v.ok());
  ASSERT_EQ(v->object.size(), 4u);
  EXPECT_EQ(v->object[0].key, "B");
  EXPECT_EQ(v->object[1].key, "a");
  EXPECT_EQ(v->object[2].key, "b");
  EXPECT_EQ(v->object[2].value.unsigned_integer, 3u);
  EXPECT_EQ(v->object[3].key, "\xC3\xA9");
  // A non-negative integer the library holds as signed still reads as unsigned.
  auto n = from_nlohmann(nlohmann::json(std::int64_t{7}));
  EXPECT_EQ(n->type, Type::unsigned_integer);
}

// One reading of a JSON text as some type, giving the reason or "ok".
template <class T>
std::function<std::string(const Value&)> reads_as() {
  // Reduces read<T>'s result to one string, so cases with different T fit in one table.
  return [](const Value& v) {
    auto r = read<T>(v);
    return r ? std::string("ok") : r.error();
  };
}

// Each text is parsed and then read as the given T, and the string must match the reason exactly
// or be "ok". A whole float is still refused as an integer, as 1e2 shows as 100.0. An out-of-range
// integer such as 256 for u8 is an invalid value, not an invalid type. 9223372036854775808 is one
// past the largest i64. An optional reads null as empty but hands any other value to the inner
// reader. Tone names are case-sensitive, and the map form needs exactly one key whose value is
// null.
TEST(JsonRead, ReasonTexts) {
  struct Case {
    const char* text;
    std::function<std::string(const Value&)> reader;
    std::string reason;
  } cases[] = {
      {R"("x")", reads_as<std::uint32_t>(), R"(invalid type: string "x", expected u32)"},
      {R"("a\"b\n\\")", reads_as<std::uint32_t>(), R"(invalid type: string "a\"b\n\\", expected u32)"},
      {"256", reads_as<std::uint8_t>(), "invalid value: integer `256`, expected u8"},
      {"255", reads_as<std::uint8_t>(), "ok"},
      {"4294967296", reads_as<std::uint32_t>(), "invalid value: integer `4294967296`, expected u32"},
      {"-1", reads_as<std::uint32_t>(), "invalid value: integer `-1`, expected u32"},
      {"1.5", reads_as<std::uint32_t>(), "invalid type: floating point `1.5`, expected u32"},
      {"1e2", reads_as<std::uint32_t>(), "invalid type: floating point `100.0`, expected u32"},
      {"-2.0", reads_as<std::uint64_t>(), "invalid type: floating point `-2.0`, expected u64"},
      // Numbers in reasons: the shortest round-trip digits, plain for moderate exponents.
      {"1e300", reads_as<std::uint64_t>(), "invalid type: floating point `1e300`, expected u64"},
      {"1e21", reads_as<std::uint64_t>(), "invalid type: floating point `1e21`, expected u64"},
      {"1e15", reads_as<std::uint64_t>(), "invalid type: floating point `1000000000000000.0`, expected u64"},
      {"0.0001", reads_as<std::uint64_t>(), "invalid type: floating point `0.0001`, expected u64"},
      {"1.5e-7", reads_as<std::uint64_t>(), "invalid type: floating point `1.5e-7`, expected u64"},
      {"-0.0", reads_as<std::uint64_t>(), "invalid type: floating point `-0.0`, expected u64"},
      {"null", reads_as<bool>(), "invalid type: null, expected a boolean"},
      {"true", reads_as<std::string>(), "invalid type: boolean `true`, expected a string"},
      {"{}", reads_as<std::vector<std::string>>(), "invalid type: map, expected a sequence"},
      {"null", reads_as<std::vector<std::string>>(), "invalid type: null, expected a sequence"},
      {"[]", reads_as<std::map<std::string, bool>>(), "invalid type: sequence, expected a map"},
      {"null", reads_as<std::optional<std::uint32_t>>(), "ok"},
      {R"("5")", reads_as<std::optional<std::uint32_t>>(), R"(invalid type: string "5", expected u32)"},
      {"9223372036854775808", reads_as<std::int64_t>(),
       "invalid value: integer `9223372036854775808`, expected i64"},
      // Enumerations: by word, or as the one-member object with a null value.
      {R"("blunt")", reads_as<Tone>(), "ok"},
      {R"("unfiltered")", reads_as<Tone>(), "ok"},
      {R"({"blunt":null})", reads_as<Tone>(), "ok"},
      {R"("Blunt")", reads_as<Tone>(),
       "unknown variant `Blunt`, expected one of `gentle`, `straight`, `blunt`, `unfiltered`"},
      {R"({"Blunt":null})", reads_as<Tone>(),
       "unknown variant `Blunt`, expected one of `gentle`, `straight`, `blunt`, `unfiltered`"},
      {"{}", reads_as<Tone>(), "invalid value: map, expected map with a single key"},
      {R"({"blunt":null,"gentle":null})", reads_as<Tone>(),
       "invalid value: map, expected map with a single key"},
      {R"({"blunt":1})", reads_as<Tone>(), "invalid type: integer `1`, expected unit"},
      {"true", reads_as<Tone>(), "invalid type: boolean `true`, expected string or map"},
      {"null", reads_as<Mode>(), "invalid type: null, expected string or map"},
      {R"(["building"])", reads_as<Mode>(), "invalid type: sequence, expected string or map"},
  };
  // ASSERT stops the test at any text that fails to parse, so every text in the table must itself
  // be valid JSON.
  for (const auto& c : cases) {
    auto v = parse(c.text);
    ASSERT_TRUE(v.ok()) << c.text;
    EXPECT_EQ(c.reader(*v), c.reason) << c.text;
  }
}

// read_text parses and reads in one step; reading into a std::map lets a repeated key overwrite
// the earlier value, leaving b=3.
TEST(JsonRead, MapsKeepTheLastValueOfARepeatedKey) {
  auto m = read_text<std::map<std::string, std::uint32_t>>(R"({"b":1,"a":2,"b":3})");
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(*m, (std::map<std::string, std::uint32_t>{{"a", 2}, {"b", 3}}));
}

// AppRef reads from an object by key or from an array by position in the order name, key, path.
// Unknown keys are skipped even when repeated, but a known key given twice is an error. Field
// errors come in text order, so a bad key type is reported before the missing name.
TEST(JsonRecord, ObjectAndArrayForms) {
  struct Case {
    const char* text;
    std::string reason;  // "ok" or the failure
  } cases[] = {
      {R"({"name":"n","key":"k","path":"p"})", "ok"},
      {R"({"key":"k","name":"n","extra":[1,2],"extra":3})", "ok"},  // unknown keys, even repeated
      {R"({"name":"a","key":"k","name":"b"})", "duplicate field `name`"},
      {R"({"name":"n"})", "missing field `key`"},
      {R"({})", "missing field `name`"},
      {R"({"key":5})", "invalid type: integer `5`, expected a string"},  // before the missing name
      {R"(["n","k","p"])", "ok"},
      {R"(["n","k"])", "ok"},  // an optional field may be left off the end
      {R"(["n"])", "invalid length 1, expected struct AppRef with 3 elements"},
      {R"(["n","k","p","x"])", "invalid length 4, expected fewer elements in array"},
      {R"([1,"k"])", "invalid type: integer `1`, expected a string"},
      {R"("app")", R"(invalid type: string "app", expected struct AppRef)"},
      {"null", "invalid type: null, expected struct AppRef"},
  };
  for (const auto& c : cases) {
    auto r = read_text<AppRef>(c.text);
    EXPECT_EQ(r ? std::string("ok") : r.error(), c.reason) << c.text;
  }
  // A two-element array leaves path as the empty string.
  auto short_form = read_text<AppRef>(R"(["n","k"])");
  EXPECT_EQ(*short_form, (AppRef{"n", "k", ""}));
}

// Compact output has no spaces at all. Pretty output indents two spaces per level, puts a space
// after each colon and keeps an empty [] or {} on one line.
TEST(JsonWrite, PrettyAndCompactLayout) {
  auto v = parse(R"({"a":[],"b":{},"c":[1,{"d":null,"e":-2}],"f":"x"})");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(to_text(*v), R"({"a":[],"b":{},"c":[1,{"d":null,"e":-2}],"f":"x"})");
  EXPECT_EQ(to_text(*v, Style::pretty),
            "{\n"
            "  \"a\": [],\n"
            "  \"b\": {},\n"
            "  \"c\": [\n"
            "    1,\n"
            "    {\n"
            "      \"d\": null,\n"
            "      \"e\": -2\n"
            "    }\n"
            "  ],\n"
            "  \"f\": \"x\"\n"
            "}");
}

TEST(JsonWrite, EscapesControlsAndReplacesInvalidUtf8) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"\"\\\b\f\n\r\t", R"("\"\\\b\f\n\r\t")"},
      {std::string("a\x01\x1f\x7f", 4), "\"a\\u0001\\u001f\x7f\""},
      {"é€😀/", "\"é€😀/\""},
      {"a\xff"
       "b",
       "\"a\xEF\xBF\xBD"
       "b\""},
      {"\xC3", "\"\xEF\xBF\xBD\""},          // cut short
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\""},  // a surrogate
      {std::string("\0", 1), R"("\u0000")"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_text(c.in), c.out) << c.in;
  // Whatever the bytes, the output parses back.
  std::string all;
  // All 256 byte values in one string, NUL and invalid sequences included, still produce text the
  // parser accepts.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_TRUE(parse(to_text(all)).ok());
}

TEST(JsonWrite, MapsInByteOrderAndNumbers) {
  // A std::less<> map already iterates in byte order, putting Z before a.
  std::map<std::string, std::uint64_t, std::less<>> m{{"b", 1}, {"a", 2}, {"\xC3\xA9", 3}, {"Z", 4}};
  EXPECT_EQ(to_text(m), "{\"Z\":4,\"a\":2,\"b\":1,\"\xC3\xA9\":3}");
  // Whole doubles keep a .0, 0.5 stays plain, and 1e21 stays in exponent form.
  EXPECT_EQ(to_text(std::vector<double>{1.0, 0.5, 1e21}), "[1.0,0.5,1e21]");
  EXPECT_EQ(to_text(std::optional<std::int64_t>{}), "null");
  // The value is written as -9223372036854775807 - 1 because the literal 9223372036854775808 does
  // not fit in a signed 64-bit type.
  EXPECT_EQ(to_text(std::int64_t{-9223372036854775807 - 1}), "-9223372036854775808");
}

}  // namespace
}  // namespace quellmark::json
