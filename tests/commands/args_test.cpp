// Reading command arguments: every kind against every way a page can get it wrong.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "app/command_args.hpp"
#include "base/json.hpp"

namespace quellmark {
namespace {

using nlohmann::json;

// What one reading gave: "ok:<value>" or "error:<text>".
template <class T>
std::string outcome(const Result<T>& r, const std::function<std::string(const T&)>& show) {
  // Folds a Result into one comparable string, so each table row gives success and failure alike
  // as a single expected text. The show function runs only when r holds a value.
  return r ? "ok:" + show(*r) : "error:" + r.error();
}

// Builds Args under the command name "cmd" and always reads key "k", so every failure text in the
// table starts with kEnvelope. An unknown kind returns "bad kind", which matches no expected text,
// so the row fails.
std::string read_kind(const std::string& kind, const json& payload) {
  Args args("cmd", payload);
  auto opt = [](const std::optional<std::string>& s) { return s ? *s : std::string("<none>"); };
  if (kind == "string") return outcome<std::string>(args.string("k"), [](const std::string& s) { return s; });
  if (kind == "bool")
    return outcome<bool>(args.boolean("k"), [](bool b) { return std::string(b ? "true" : "false"); });
  if (kind == "ostring") return outcome<std::optional<std::string>>(args.optional_string("k"), opt);
  if (kind == "mode")
    return outcome<Mode>(args.mode("k"), [](Mode m) { return std::string(quellmark::json::word(m)); });
  if (kind == "omode")
    return outcome<std::optional<Mode>>(args.optional_mode("k"), [](const std::optional<Mode>& m) {
      return m ? std::string(quellmark::json::word(*m)) : std::string("<none>");
    });
  if (kind == "category")
    return outcome<Category>(args.category("k"),
                             [](Category c) { return std::string(quellmark::json::word(c)); });
  if (kind == "config")
    return outcome<Config>(args.config("k"),
                           [](const Config& c) { return std::to_string(c.projects.size()); });
  return "bad kind";
}

// One table row: which reader to call, the payload as JSON text, and the exact outcome string.
struct Case {
  const char* kind;
  const char* payload;  // JSON text of the call's arguments
  std::string expected;
};

// The case as its test's name shows it: the kind and the arguments.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.kind << " " << c.payload;
}

// Every failure shares this prefix. kMissing is the absent-key text, which the table expects both
// for an empty object and for payloads that are not objects at all, such as an array or a string.
const std::string kEnvelope = "error:invalid args `k` for command `cmd`: ";
const std::string kMissing = kEnvelope + "command cmd missing required key k";
// The accepted mode words, in the order the unknown-variant error lists them. Matching is
// case-sensitive, so "Building" is refused.
const std::string kModes = "expected one of `building`, `planning`, `studying`";

class ArgKinds : public ::testing::TestWithParam<Case> {};

TEST_P(ArgKinds, ReadsOrFailsWithTheExactText) {
  const Case& c = GetParam();
  // The payload text is parsed here, so every row's payload must be valid JSON. The streamed kind
  // and payload name the row when it fails.
  EXPECT_EQ(read_kind(c.kind, json::parse(c.payload)), c.expected) << c.kind << " " << c.payload;
}

// For each kind, the rows cover success, absence and each wrong JSON type. The optional readers
// treat both absence and null as none but still refuse a wrong type. A mode is accepted either as
// a bare word or as a map with exactly one key whose value is null.
INSTANTIATE_TEST_SUITE_P(
    Table, ArgKinds,
    ::testing::Values(
        // string
        Case{"string", R"({"k":"x","extra":1})", "ok:x"}, Case{"string", R"({})", kMissing},
        Case{"string", R"([])", kMissing},  // not an object: every key is missing
        Case{"string", R"("text")", kMissing},
        Case{"string", R"({"k":null})", kEnvelope + "invalid type: null, expected a string"},
        Case{"string", R"({"k":5})", kEnvelope + "invalid type: integer `5`, expected a string"},
        Case{"string", R"({"k":-5})", kEnvelope + "invalid type: integer `-5`, expected a string"},
        Case{"string", R"({"k":1.5})", kEnvelope + "invalid type: floating point `1.5`, expected a string"},
        Case{"string", R"({"k":true})", kEnvelope + "invalid type: boolean `true`, expected a string"},
        Case{"string", R"({"k":["x"]})", kEnvelope + "invalid type: sequence, expected a string"},
        Case{"string", R"({"k":{"a":"x"}})", kEnvelope + "invalid type: map, expected a string"},
        // bool
        Case{"bool", R"({"k":false})", "ok:false"}, Case{"bool", R"({})", kMissing},
        Case{"bool", R"({"k":null})", kEnvelope + "invalid type: null, expected a boolean"},
        Case{"bool", R"({"k":"yes"})", kEnvelope + "invalid type: string \"yes\", expected a boolean"},
        Case{"bool", R"({"k":1})", kEnvelope + "invalid type: integer `1`, expected a boolean"},
        // optional string
        Case{"ostring", R"({})", "ok:<none>"}, Case{"ostring", R"({"k":null})", "ok:<none>"},
        Case{"ostring", R"([1])", "ok:<none>"}, Case{"ostring", R"({"k":"note"})", "ok:note"},
        Case{"ostring", R"({"k":5})", kEnvelope + "invalid type: integer `5`, expected a string"},
        // mode word
        Case{"mode", R"({"k":"studying"})", "ok:studying"},
        Case{"mode", R"({"k":{"building":null}})", "ok:building"}, Case{"mode", R"({})", kMissing},
        Case{"mode", R"({"k":"Building"})", kEnvelope + "unknown variant `Building`, " + kModes},
        Case{"mode", R"({"k":null})", kEnvelope + "invalid type: null, expected string or map"},
        Case{"mode", R"({"k":3})", kEnvelope + "invalid type: integer `3`, expected string or map"},
        Case{"mode", R"({"k":{"building":1}})", kEnvelope + "invalid type: integer `1`, expected unit"},
        Case{"mode", R"({"k":{}})", kEnvelope + "invalid value: map, expected map with a single key"},
        Case{"mode", R"({"k":{"building":null,"planning":null}})",
             kEnvelope + "invalid value: map, expected map with a single key"},
        // optional mode word
        Case{"omode", R"({})", "ok:<none>"}, Case{"omode", R"({"k":null})", "ok:<none>"},
        Case{"omode", R"({"k":"planning"})", "ok:planning"},
        Case{"omode", R"({"k":"offline"})", kEnvelope + "unknown variant `offline`, " + kModes},
        // category word
        Case{"category", R"({"k":"fine"})", "ok:fine"},
        Case{"category", R"({"k":"Fine"})",
             kEnvelope +
                 "unknown variant `Fine`, expected one of `streaming`, `social`, `games`, `gambling`, "
                 "`shopping`, `news`, `music`, `adult`, `fine`"},
        // configuration value
        Case{"config", R"({"k":{}})", "ok:0"},
        Case{"config", R"({"k":{"projects":[{"name":"A"}],"projects":[]}})", "ok:0"},  // last value wins
        Case{"config", R"({})", kMissing},
        Case{"config", R"({"k":null})", kEnvelope + "invalid type: null, expected struct Config"},
        Case{"config", R"({"k":{"desk":{}}})", kEnvelope + "missing field `roles`"}));

// A binary JSON value has no keys. Every kind, the optional ones included, refuses it with the
// bytes text rather than answering none or a missing key.
TEST(ArgKinds, BytePayloadFailsEveryKindWithTheBytesText) {
  const json bytes = json::binary({1, 2, 3});
  const std::string text =
      kEnvelope + "command cmd expected a value for key k but the IPC call used a bytes payload";
  // Lists all seven kinds that read_kind handles.
  for (const char* kind : {"string", "bool", "ostring", "mode", "omode", "category", "config"}) {
    EXPECT_EQ(read_kind(kind, bytes), text) << kind;
  }
}

}  // namespace
}  // namespace quellmark
