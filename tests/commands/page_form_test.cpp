// The configuration's page form and the word arguments, through the commands that take them
// (the arguments parsed by the library, as the bridge hands them over).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

#include "base/files.hpp"
#include "base/json.hpp"
#include "config/config_file.hpp"
#include "config/page.hpp"
#include "harness/test_app.hpp"

namespace quellmark {
namespace {

using nlohmann::json;

json args(const std::string& text) {
  return json::parse(text);
}

class PageForm : public ::testing::Test {
 protected:
  // The answer of `save_config`: success, or the failure text.
  Status save_config(const json& arguments) {
    auto a = t.call("save_config", arguments);
    if (a.ok) return {};
    return Error{a.value.is_string() ? a.value.get<std::string>() : a.value.dump()};
  }
  void put(const std::string& name, const std::string& bytes) { t.home.put(name, bytes); }
  std::string get(const std::string& name) { return t.home.get(name).value_or(""); }
  std::filesystem::path data() { return t.home.data(); }
  // A record in the page form, as written or as the page sends it.
  static json form(const Config& c) { return json::parse(config_page_json(c)); }
  static json form(const json& page) { return form(*read_config_value(page)); }
  json file() { return form(*read_config_file()); }

  testing::TestApp t;
};

TEST_F(PageForm, SaveConfigReasons) {
  const std::string prefix = "invalid args `config` for command `save_config`: ";
  struct Case {
    std::string args;
    std::string reason;
  } cases[] = {
      {R"({})", "command save_config missing required key config"},
      {R"({"config":null})", "invalid type: null, expected struct Config"},
      {R"({"config":[1]})", "invalid type: integer `1`, expected struct Desk"},
      {R"({"config":{"desk":{}}})", "missing field `roles`"},
      {R"({"config":{"watch":{"tone":"Blunt"}}})",
       "unknown variant `Blunt`, expected one of `gentle`, `straight`, `blunt`, `unfiltered`"},
      {R"({"config":{"watch":{"tone":{}}}})", "invalid value: map, expected map with a single key"},
      {R"({"config":{"watch":{"tone":true}}})", "invalid type: boolean `true`, expected string or map"},
      {R"({"config":{"watch":{"every_minutes":-3}}})", "invalid value: integer `-3`, expected u32"},
      {R"({"config":{"blocks":[{"id":"a","name":"A","kind":"building","start":"09:00","minutes":5,"days":[256]}]}})",
       "invalid value: integer `256`, expected u8"},
      // Members are examined in byte order of their keys: `minutes` before the missing `id`,
      // `blocks` before `desk`, whatever order the page wrote them in.
      {R"({"config":{"blocks":[{"minutes":"x"}]}})", R"(invalid type: string "x", expected u32)"},
      {R"({"config":{"desk":{},"blocks":[{"name":"n"}]}})", "missing field `id`"},
      {R"({"config":{"screens":{"others":1},"onboarded":"yes"}})",
       R"(invalid type: string "yes", expected a boolean)"},
      {R"({"config":{"desk":{"roles":{"ai":{"name":"x"}}}}})",
       "data did not match any variant of untagged enum Either"},
      {R"({"config":{"projects":[["P","f",[],"u","building",30,null,"extra"]]}})",
       "invalid length 8, expected fewer elements in array"},
      {R"({"config":{"projects":[[]]}})", "invalid length 0, expected struct Project with 7 elements"},
  };
  put("config.json", "{\"onboarded\":true}");
  for (const auto& c : cases) {
    auto s = save_config(args(c.args));
    ASSERT_FALSE(s.ok()) << c.args;
    EXPECT_EQ(s.error(), prefix + c.reason) << c.args;
  }
  EXPECT_EQ(get("config.json"), "{\"onboarded\":true}");  // nothing was written
}

TEST_F(PageForm, GetConfigWithoutAFileAndSavingItBack) {
  const std::string answer = get_config();
  EXPECT_EQ(answer, config_page_json(default_config()));
  EXPECT_NE(answer.find(R"("start_prompts":false)"), std::string::npos);
  ASSERT_TRUE(save_config(json{{"config", json::parse(answer)}}).ok());
  EXPECT_FALSE(load_config().start_prompts);
  EXPECT_EQ(get_config(), answer);
}

TEST_F(PageForm, GetConfigCarriesTheSeededBlocks) {
  put("config.json", R"({"projects":[{"name":"A"},{"name":"B"},{"name":"C"}]})");
  auto page = json::parse(get_config());
  EXPECT_EQ(page["blocks_seeded"], true);
  ASSERT_EQ(page["blocks"].size(), 3u);
  EXPECT_EQ(page["blocks"][2]["start"], "10:30");
  // The page's next save stores them.
  ASSERT_TRUE(save_config(json{{"config", page}}).ok());
  auto stored = read_config_file();
  ASSERT_TRUE(stored.ok());
  EXPECT_TRUE(stored->blocks_seeded);
  EXPECT_EQ(stored->blocks.size(), 3u);
}

TEST_F(PageForm, SavingEmptyRepeatedAndUnknownKeys) {
  ASSERT_TRUE(save_config(args(R"({"config":{}})")).ok());
  Config empty;
  EXPECT_EQ(load_config(), empty);
  EXPECT_TRUE(load_config().start_prompts);

  // A key repeated in the page's text keeps its last value (the file reader would refuse
  // it); an unknown key is accepted and dropped.
  ASSERT_TRUE(save_config(args(R"({"config":{"onboarded":false,"onboarded":true,"later":1,)"
                               R"("watch":{"tone":"unfiltered"}}})"))
                  .ok());
  const std::string file = get("config.json");
  EXPECT_EQ(file.find("later"), std::string::npos);
  EXPECT_NE(file.find(R"("tone": "blunt")"), std::string::npos);
  EXPECT_TRUE(load_config().onboarded);
}

TEST_F(PageForm, SaveConfigWriteErrorIsTheAnswer) {
  std::filesystem::create_directories(data().parent_path());
  { std::ofstream(data()) << "x"; }  // the data folder's place is taken
  auto s = save_config(args(R"({"config":{}})"));
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().rfind("invalid args", 0), std::string::npos);
}

// A save that carries the record the page read last (`base`) keeps what the native side wrote to the file
// since: the page's copy is older there. What the page changed itself, and every other field, is saved as the
// page sends it.
TEST_F(PageForm, ASaveWithItsBaseKeepsTheNativeWritesThePageHasNotSeen) {
  // A record with the fields the native side writes: the day's ticks, the filed hosts, the resume note of
  // Thesis.
  auto record = [](const char* done, const char* sites, const char* note) {
    return json::parse(std::string(R"({"projects":[{"name":"Thesis","resume_note":)") + note +
                       R"(},{"name":"Site"}],"done":)" + done + R"(,"watch":{"sites":)" + sites + "}}");
  };
  struct Case {
    const char* what;
    json base, file, page, saved;
  } cases[] = {
      {"a tick and a note written since the page read", record(R"({})", R"({})", "null"),
       record(R"({"2026-12-14":["g"]})", R"({})", R"("ch 3")"), record(R"({})", R"({})", "null"),
       record(R"({"2026-12-14":["g"]})", R"({})", R"("ch 3")")},
      {"a tick taken back and an old day pruned since",
       record(R"({"2026-10-01":["a"],"2026-12-14":["g"]})", R"({})", "null"),
       record(R"({"2026-12-14":[]})", R"({})", "null"),
       record(R"({"2026-10-01":["a"],"2026-12-14":["g"]})", R"({})", "null"),
       record(R"({"2026-12-14":[]})", R"({})", "null")},
      {"a host filed from a card since, beside one the page filed",
       record(R"({})", R"({"a.com":"fine"})", "null"),
       record(R"({})", R"({"a.com":"fine","b.com":"games"})", "null"),
       record(R"({})", R"({"a.com":"fine","c.com":"news"})", "null"),
       record(R"({})", R"({"a.com":"fine","b.com":"games","c.com":"news"})", "null")},
      {"the page's own changes where the file is as the page read it",
       record(R"({"2026-12-14":["g"]})", R"({"a.com":"fine"})", R"("old")"),
       record(R"({"2026-12-14":["g"]})", R"({"a.com":"fine"})", R"("old")"),
       record(R"({"2026-12-14":["g","h"]})", R"({})", "null"),
       record(R"({"2026-12-14":["g","h"]})", R"({})", "null")},
  };
  for (const auto& c : cases) {
    put("config.json", c.file.dump());
    json page = c.page;
    page["blocks"] = json::array({{{"id", "n"},
                                   {"name", "New"},
                                   {"kind", "offline"},
                                   {"start", "09:00"},
                                   {"minutes", 30},
                                   {"days", json::array()},
                                   {"date", "2026-12-14"}}});
    ASSERT_TRUE(save_config(json{{"config", page}, {"base", c.base}}).ok()) << c.what;
    json expected = form(c.saved);
    expected["blocks"] = form(page)["blocks"];
    EXPECT_EQ(file(), expected) << c.what;
  }
}

// Without a base, or over a file that does not read, the page's record is written as it is.
TEST_F(PageForm, ASaveWithoutABaseOrOverABadFileWritesThePageRecord) {
  const json page = json::parse(R"({"done":{},"watch":{"sites":{}},"projects":[{"name":"Thesis"}]})");
  const json base = page;
  struct Case {
    const char* what;
    std::string file;
    json args;
  } cases[] = {
      {"no base", R"({"done":{"2026-12-14":["g"]},"projects":[{"name":"Thesis","resume_note":"x"}]})",
       json{{"config", page}}},
      {"a null base", R"({"done":{"2026-12-14":["g"]}})", json{{"config", page}, {"base", nullptr}}},
      {"a file that does not read", "{\"done\":", json{{"config", page}, {"base", base}}},
  };
  for (const auto& c : cases) {
    put("config.json", c.file);
    ASSERT_TRUE(save_config(c.args).ok()) << c.what;
    EXPECT_EQ(file(), form(page)) << c.what;
  }
  // A base that does not read is the save's failure, and the file stays.
  put("config.json", "{}");
  auto bad = save_config(json{{"config", page}, {"base", json::parse(R"({"desk":{}})")}});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "invalid args `base` for command `save_config`: missing field `roles`");
  EXPECT_EQ(get("config.json"), "{}");
}

TEST_F(PageForm, ModeAndCategoryWordsOfTheCommandsThatTakeThem) {
  struct Case {
    const char* command;
    std::string args;
    std::string answer;
  } cases[] = {
      {"kind_week", R"({})",
       "invalid args `mode` for command `kind_week`: command kind_week missing required key mode"},
      {"start_session", R"({"project":"P","mode":null})",
       "invalid args `mode` for command `start_session`: invalid type: null, expected string or map"},
      {"start_session", R"({"project":"P","mode":"Building"})",
       "invalid args `mode` for command `start_session`: unknown variant `Building`, expected one of "
       "`building`, `planning`, `studying`"},
      {"kind_start", R"({"mode":{"building":1}})",
       "invalid args `mode` for command `kind_start`: invalid type: integer `1`, expected unit"},
      {"watch_sort", R"({"host":"x.com","category":"Fine"})",
       "invalid args `category` for command `watch_sort`: unknown variant `Fine`, expected one of "
       "`streaming`, `social`, `games`, `gambling`, `shopping`, `news`, `music`, `adult`, `fine`"},
      {"watch_sort", R"({"host":"x.com"})",
       "invalid args `category` for command `watch_sort`: command watch_sort missing required key category"},
  };
  for (const auto& c : cases) {
    auto a = t.call(c.command, args(c.args));
    EXPECT_FALSE(a.ok) << c.command << " " << c.args;
    EXPECT_EQ(a.value, c.answer) << c.command << " " << c.args;
  }
  EXPECT_EQ(
      *quellmark::json::read<Mode>(*quellmark::json::from_nlohmann(json::parse(R"({"planning":null})"))),
      Mode::planning);
}

}  // namespace
}  // namespace quellmark
