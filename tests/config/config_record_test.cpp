/*
 * Tests the Config record's JSON form. It checks which texts read, down to the exact error message
 * when reading fails. It also checks that the member-by-member text reader matches parsing a whole
 * tree and reading that. The remaining tests cover the array forms of records and applications,
 * defaults for missing keys, aliases and duplicate map keys, sorted map output, a golden pretty
 * text with its round trip, the compact form and the enumeration helpers.
 */
#include "config/config.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace quellmark {
namespace {

// Returns "ok" or the reader's error text, so one table can hold both successes and exact failure
// messages.
std::string outcome(const std::string& text) {
  auto r = json::read_text<Config>(text);
  return r ? std::string("ok") : r.error();
}

// The expected outcomes show these rules. A struct, sequence or string member rejects null, while
// optional members such as mode, daily_minutes, resume_note and date accept it. days accepts 7
// because only the u8 range is checked, and minutes must be a whole number within u32. A duplicate
// known field fails the whole record, while unknown members, even duplicated ones, are skipped. A
// role holds either one application or a list, where an application is an object or an array of
// two or three strings. Enum words must be lower-case.
TEST(ConfigRecord, WhatReadsAndWhatFailsTheWholeRecord) {
  struct Case {
    std::string text;
    std::string outcome;
  } cases[] = {
      {"{}", "ok"},
      {R"({"desk":{}})", "missing field `roles`"},
      {R"({"desk":null})", "invalid type: null, expected struct Desk"},
      {R"({"desk":{"roles":{}}})", "ok"},
      {R"({"watch":{"tone":"Gentle"}})",
       "unknown variant `Gentle`, expected one of `gentle`, `straight`, `blunt`, `unfiltered`"},
      {R"({"watch":{"sites":{"a.com":"social","b.com":"boring"}}})",
       "unknown variant `boring`, expected one of `streaming`, `social`, `games`, `gambling`, `shopping`, "
       "`news`, "
       "`music`, `adult`, `fine`"},
      {R"({"watch":{"categories":["nope"]}})",
       "unknown variant `nope`, expected one of `streaming`, `social`, `games`, `gambling`, `shopping`, "
       "`news`, "
       "`music`, `adult`, `fine`"},
      {R"({"blocks":[{"id":"a","name":"A","kind":"offline","start":"09:00","minutes":5,"days":[7]}]})", "ok"},
      {R"({"blocks":[{"id":"a","name":"A","kind":"offline","start":"09:00","minutes":5,"days":[256]}]})",
       "invalid value: integer `256`, expected u8"},
      {R"({"blocks":[{"id":"a","name":"A","kind":"offline","start":"09:00","minutes":-1}]})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"blocks":[{"id":"a","name":"A","kind":"offline","start":"09:00","minutes":1.5}]})",
       "invalid type: floating point `1.5`, expected u32"},
      {R"({"blocks":[{"id":"a","name":"A","kind":"offline","start":"09:00","minutes":4294967296}]})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"blocks":[{"id":"a","name":"A","kind":"building","start":"09:00"}]})", "missing field `minutes`"},
      {R"({"blocks":[{"id":"a","name":"A","kind":"building","start":"09:00","minutes":5,"date":null}]})",
       "ok"},
      {R"({"projects":null})", "invalid type: null, expected a sequence"},
      {R"({"projects":[{"name":"P","mode":null,"daily_minutes":null,"resume_note":null}]})", "ok"},
      {R"({"projects":[{"name":"P","folder":null}]})", "invalid type: null, expected a string"},
      {R"({"projects":[{"mode":"building"}]})", "missing field `name`"},
      {R"({"projects":[{"name":"P","mode":{"studying":null}}]})", "ok"},
      {R"({"onboarded":true,"onboarded":true})", "duplicate field `onboarded`"},
      {R"({"desk":{"roles":{"ai":{"name":"x"}}}})", "data did not match any variant of untagged enum Either"},
      {R"({"desk":{"roles":{"ai":{"name":"x","key":"k","name":"y"}}}})",
       "data did not match any variant of untagged enum Either"},
      {R"({"desk":{"roles":{"ai":"x"}}})", "data did not match any variant of untagged enum Either"},
      {R"({"desk":{"roles":{"ai":[{"name":"x","key":"k"}, 5]}}})",
       "data did not match any variant of untagged enum Either"},
      {R"({"desk":{"roles":{},"always_allowed":null}})", "invalid type: null, expected a sequence"},
      // One application in the form of the array of its values, inside a role and in a list.
      {R"({"desk":{"roles":{"ai":["Chat","com.chat","/Applications/Chat.app"]}}})", "ok"},
      {R"({"desk":{"roles":{"ai":["Chat","com.chat"]}}})", "ok"},
      {R"({"desk":{"roles":{"ai":[["Chat","com.chat"],{"name":"B","key":"b"}]}}})", "ok"},
      {R"({"desk":{"roles":{"ai":["Chat"]}}})", "data did not match any variant of untagged enum Either"},
      {R"({"desk":{"roles":{"ai":["Chat","com.chat","/a","more"]}}})",
       "data did not match any variant of untagged enum Either"},
      {R"({"screens":{"others":"mirror"}})",
       "unknown variant `mirror`, expected one of `leave`, `blank`, `timer`"},
      {R"({"something_new":{"deep":[1,2]},"something_new":1})", "ok"},
      {R"([])", "ok"},  // the array form with every key left at its default
  };
  // The failing text is printed beside any mismatch.
  for (const auto& c : cases) EXPECT_EQ(outcome(c.text), c.outcome) << c.text;
}

// config.json is read from its text member by member; the whole tree read by the record
// readers is the reference. Every prefix of a rich file and every one-byte change of it
// must give the same record or the same reason both ways: the text's own faults first,
// then reading faults in member order, unknown members skipped whatever they hold.
TEST(ConfigRecord, TheFileReaderAgreesWithTheTreeReaderOnEveryText) {
  // A rich text that uses every array form, unknown members at several depths, nulls, a nested
  // mode object and a duplicated sites key. Changing any byte of it can reach any reader branch.
  const std::string rich =
      R"({"later":{"x":[1,{"y":null}]},"desk":{"roles":{"editor":{"name":"Code","key":"c","more":[]},)"
      R"("ai":["Chat","com.chat"],"notes":[["N","n","/N"],{"name":"M","key":"m"}],"reader":null},)"
      R"("notes_method":{"paper":null},"always_allowed":[["T","t"]]},"projects":[{"name":"Thesis",)"
      R"("keywords":["a","b"],"mode":"studying","daily_minutes":90,"resume_note":null,"x":1},["Side","/s"]],)"
      R"("watch":{"enabled":true,"categories":["news","social"],"every_minutes":10,"tone":"unfiltered",)"
      R"("sites":{"a.com":"social","b.com":{"games":null},"a.com":"fine"}},"screens":[false,"blank"],)"
      R"("blocks":[{"id":"b1","name":"Write","kind":"studying","start":"09:00","minutes":45,"days":[0,4],)"
      R"("date":"2025-01-31","nudge":true,"skip":["2025-02-03"],"keywords":["k"],"later":[[[]]]},)"
      R"(["b2","Code","building","13:30",60]],"done":{"2025-01-31":["b1"],"2025-02-01":[]},)"
      R"("blocks_seeded":true,"onboarded":true,"start_prompts":false,"arrange_windows":true})";
  // A success is rendered through config_page_json, so two records are compared by their compact
  // text and two failures by their messages.
  auto outcome_of = [](const Result<Config>& r) {
    return r ? std::string("ok: ") + config_page_json(*r) : "fails: " + r.error();
  };
  // The reference reader parses the whole text first, so any fault in the text itself is reported
  // before a reading fault.
  auto by_tree = [](std::string_view text) -> Result<Config> {
    auto tree = json::parse(text);
    if (!tree) return std::move(tree).take_error();
    return json::read<Config>(*tree);
  };
  ASSERT_TRUE(json::read_text<Config>(rich).ok()) << json::read_text<Config>(rich).error();

  std::vector<std::string> texts;
  // Every prefix from the empty string up to the full text, which gives rich.size() + 1 texts.
  for (std::size_t n = 0; n <= rich.size(); ++n) texts.push_back(rich.substr(0, n));
  // Every byte is replaced in turn by each of these 12 characters, which are chosen to break
  // strings, nesting, separators and numbers.
  for (std::size_t i = 0; i < rich.size(); ++i)
    for (char c : std::string_view("\"]}[{:,0-x n")) {
      std::string t = rich;
      t[i] = c;
      texts.push_back(std::move(t));
    }
  // A reading fault before a fault of the text, and before nesting that goes too deep.
  const std::string deep = std::string(json::max_depth, '[') + std::string(json::max_depth, ']');
  texts.push_back(R"({"onboarded":1,"later":)" + deep + "}");
  texts.push_back(R"({"onboarded":1,"later":[)" + deep + "]}");
  texts.push_back(R"({"blocks":[{"id":1}],"later":[)" + deep + "]}");
  // A type fault in blocks comes before malformed text, and the next text has a key with no colon
  // after it.
  texts.push_back(R"({"blocks":{"a":1},"x":[} )");
  texts.push_back(R"({"blocks":[[]], "x" 1})");

  std::size_t failing = 0;
  for (const std::string& t : texts) {
    const std::string expected = outcome_of(by_tree(t));
    // Counts the expected failures, so the test can check that faults outnumber successes.
    failing += expected.starts_with("fails");
    ASSERT_EQ(outcome_of(json::read_text<Config>(t)), expected) << t;
  }
  EXPECT_GT(failing, texts.size() / 2);  // the table is mostly faults, not only valid files
}

// A role given as one array of three strings reads as a single application. Inside a list, an
// array of two strings leaves path empty.
TEST(ConfigRecord, ARoleHoldsOneApplicationGivenAsTheArrayOfItsValues) {
  auto one = json::read_text<Config>(R"({"desk":{"roles":{"ai":["Chat","com.chat","/Applications/Chat.app"],)"
                                     R"("editor":[["Code","com.code"]]}}})");
  ASSERT_TRUE(one.ok()) << one.error();
  EXPECT_EQ(one->desk.roles.ai, (std::vector<AppRef>{{"Chat", "com.chat", "/Applications/Chat.app"}}));
  EXPECT_EQ(one->desk.roles.editor, (std::vector<AppRef>{{"Code", "com.code", ""}}));
}

// Reading "{}" must equal default_config() except for start_prompts. A partly given watch then
// keeps its defaults: 15 minutes, straight tone and the seven default categories.
TEST(ConfigRecord, MissingKeysTakeTheirDefaults) {
  auto empty = json::read_text<Config>("{}");
  ASSERT_TRUE(empty.ok());
  Config expected = default_config();
  expected.start_prompts = true;  // only the stand-in for a missing file has prompts off
  EXPECT_EQ(*empty, expected);
  EXPECT_FALSE(default_config().start_prompts);

  auto partial = json::read_text<Config>(R"({"watch":{"enabled":true},"screens":{},"desk":{"roles":{}}})");
  ASSERT_TRUE(partial.ok());
  EXPECT_TRUE(partial->watch.enabled);
  EXPECT_EQ(partial->watch.every_minutes, 15u);
  EXPECT_EQ(partial->watch.tone, Tone::straight);
  EXPECT_EQ(partial->watch.categories, default_categories());
  EXPECT_EQ(default_categories().size(), 7u);
  EXPECT_EQ(partial->screens, Screens{});
  EXPECT_EQ(partial->desk.notes_method, NotesMethod::typed);
}

// Several checks on how values read and are written back. "unfiltered" reads as Tone::blunt, and a
// null role reads as an empty list. A duplicated map key keeps its last value. On output, roles
// appear in the fixed order editor, browser, notes, reader, ai, every application carries its
// path, and maps are sorted by key.
TEST(ConfigRecord, RolesAliasesAndMapsComeBackInTheirWrittenForm) {
  auto c = json::read_text<Config>(
      R"({"desk":{"roles":{"editor":{"name":"Ed","key":"ed"},"ai":null,"notes":[]}},)"
      R"("watch":{"tone":"unfiltered","sites":{"b.com":"news","a.com":"social","b.com":"games"}},)"
      R"("done":{"2025-01-02":["x"],"2025-01-01":["a"],"2025-01-01":["b"]}})");
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_EQ(c->desk.roles.editor, (std::vector<AppRef>{{"Ed", "ed", ""}}));
  EXPECT_EQ(c->watch.tone, Tone::blunt);
  EXPECT_EQ(c->done.at("2025-01-01"), std::vector<std::string>{"b"});
  EXPECT_EQ(c->watch.sites.at("b.com"), Category::games);
  const std::string page = config_page_json(*c);
  EXPECT_NE(page.find(R"("roles":{"editor":[{"name":"Ed","key":"ed","path":""}],"browser":[],"notes":[],)"
                      R"("reader":[],"ai":[]})"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find(R"("tone":"blunt","sites":{"a.com":"social","b.com":"games"}})"), std::string::npos);
  EXPECT_NE(page.find(R"("done":{"2025-01-01":["b"],"2025-01-02":["x"]}})"), std::string::npos);
}

// Sets every member away from its default, including a quote, a non-ASCII letter and a tab in
// strings. The maps are given out of key order so that the output has to sort them.
Config full_config() {
  Config c;
  c.desk.roles.editor = {{"Code", "code", "/Applications/Code.app"}};
  c.desk.roles.browser = {{"Safari", "com.apple.Safari", ""}, {"Firefox", "firefox", ""}};
  c.desk.notes_method = NotesMethod::voice;
  c.desk.always_allowed = {{"Music", "music", ""}};
  c.projects = {
      {"Thesis \"β\"", "/home/me/thesis", {"latex", "ch\t1"}, "https://x.org", Mode::studying, 90, "go on"},
      {"Bare", "", {}, "", std::nullopt, std::nullopt, std::nullopt}};
  c.arrange_windows = true;
  c.onboarded = true;
  c.watch.enabled = true;
  c.watch.categories = {Category::fine, Category::music};
  c.watch.every_minutes = 5;
  c.watch.tone = Tone::gentle;
  c.watch.sites = {{"z.com", Category::news}, {"a.com", Category::social}};
  // The members are floating_timer, others and hide_dock, in the order the pretty text shows.
  c.screens = {false, OtherScreens::blank, false};
  c.start_prompts = false;
  Block b;
  b.id = "p-thesis";
  b.name = "Thesis";
  b.kind = BlockKind::offline;
  b.start = "07:30";
  b.minutes = 45;
  b.days = {0, 7};
  b.date = "2025-03-01";
  b.nudge = true;
  b.skip = {"2025-03-02"};
  b.folder = "/f";
  b.url = "u";
  b.keywords = {"k"};
  c.blocks = {b};
  c.blocks_seeded = true;
  c.done = {{"2025-03-01", {"p-thesis"}}, {"2025-02-28", {}}};
  return c;
}

// The pretty text indents by two spaces and keeps members in their declared order. It writes empty
// lists as [] and absent optionals as null, sorts map keys and ends without a newline.
TEST(ConfigRecord, PrettyFileTextGolden) {
  const std::string expected = R"({
  "desk": {
    "roles": {
      "editor": [
        {
          "name": "Code",
          "key": "code",
          "path": "/Applications/Code.app"
        }
      ],
      "browser": [
        {
          "name": "Safari",
          "key": "com.apple.Safari",
          "path": ""
        },
        {
          "name": "Firefox",
          "key": "firefox",
          "path": ""
        }
      ],
      "notes": [],
      "reader": [],
      "ai": []
    },
    "notes_method": "voice",
    "always_allowed": [
      {
        "name": "Music",
        "key": "music",
        "path": ""
      }
    ]
  },
  "projects": [
    {
      "name": "Thesis \"β\"",
      "folder": "/home/me/thesis",
      "keywords": [
        "latex",
        "ch\t1"
      ],
      "url": "https://x.org",
      "mode": "studying",
      "daily_minutes": 90,
      "resume_note": "go on"
    },
    {
      "name": "Bare",
      "folder": "",
      "keywords": [],
      "url": "",
      "mode": null,
      "daily_minutes": null,
      "resume_note": null
    }
  ],
  "arrange_windows": true,
  "onboarded": true,
  "watch": {
    "enabled": true,
    "categories": [
      "fine",
      "music"
    ],
    "every_minutes": 5,
    "tone": "gentle",
    "sites": {
      "a.com": "social",
      "z.com": "news"
    }
  },
  "screens": {
    "floating_timer": false,
    "others": "blank",
    "hide_dock": false
  },
  "start_prompts": false,
  "blocks": [
    {
      "id": "p-thesis",
      "name": "Thesis",
      "kind": "offline",
      "start": "07:30",
      "minutes": 45,
      "days": [
        0,
        7
      ],
      "date": "2025-03-01",
      "nudge": true,
      "skip": [
        "2025-03-02"
      ],
      "folder": "/f",
      "url": "u",
      "keywords": [
        "k"
      ]
    }
  ],
  "blocks_seeded": true,
  "done": {
    "2025-02-28": [],
    "2025-03-01": [
      "p-thesis"
    ]
  }
})";
  const Config c = full_config();
  const std::string text = config_file_text(c);
  EXPECT_EQ(text, expected);
  // write -> read -> write is byte-identical, and the compact form reads back the same.
  auto again = json::read_text<Config>(text);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(*again, c);
  EXPECT_EQ(config_file_text(*again), text);
  // The compact page form must also read back to the same record.
  auto compact = json::read_text<Config>(config_page_json(c));
  ASSERT_TRUE(compact.ok());
  EXPECT_EQ(*compact, c);
}

// The default compact text lists seven categories, with music and fine left out, and every member
// in the same order as the pretty form.
TEST(ConfigRecord, DefaultsWrittenCompactly) {
  EXPECT_EQ(
      config_page_json(default_config()),
      R"({"desk":{"roles":{"editor":[],"browser":[],"notes":[],"reader":[],"ai":[]},"notes_method":"typed",)"
      R"("always_allowed":[]},"projects":[],"arrange_windows":false,"onboarded":false,"watch":{"enabled":false,)"
      R"("categories":["streaming","social","games","gambling","shopping","news","adult"],"every_minutes":15,)"
      R"("tone":"straight","sites":{}},"screens":{"floating_timer":true,"others":"timer","hide_dock":true},)"
      R"("start_prompts":false,"blocks":[],"blocks_seeded":false,"done":{}})");
}

// Covers the enumeration helpers. from_word takes the alias "unfiltered" for blunt and is
// case-sensitive. A missing mode maps to the building kind, and offline maps back to no mode. A
// Mode also reads from a single-key object whose value is null.
TEST(ConfigRecord, EnumerationHelpers) {
  EXPECT_EQ(word(Tone::blunt), "blunt");
  EXPECT_EQ(from_word<Tone>("unfiltered"), Tone::blunt);
  EXPECT_EQ(from_word<Mode>("Building"), std::nullopt);
  EXPECT_EQ(kind_of_mode(std::nullopt), BlockKind::building);
  EXPECT_EQ(kind_of_mode(Mode::studying), BlockKind::studying);
  EXPECT_EQ(mode_of_kind(BlockKind::planning), Mode::planning);
  EXPECT_EQ(mode_of_kind(BlockKind::offline), std::nullopt);
  EXPECT_EQ(*json::read_text<Mode>(R"({"planning":null})"), Mode::planning);
  EXPECT_EQ(json::read_text<Category>(R"("Fine")").error(),
            "unknown variant `Fine`, expected one of `streaming`, `social`, `games`, `gambling`, `shopping`, "
            "`news`, `music`, `adult`, `fine`");

  // The field helpers write their own keys. opt_mode_field_json writes "mode":null for no mode,
  // and the Writer accepts the repeated key here.
  json::Writer w;
  w.begin_object();
  json::write_field(w, "mode", Mode::building);
  opt_mode_field_json(w, std::nullopt);
  kind_field_json(w, "block_kind", BlockKind::offline);
  tone_field_json(w, Tone::blunt);
  w.key("c");
  json::write_value(w, Category::fine);
  w.end_object();
  EXPECT_EQ(w.text(), R"({"mode":"building","mode":null,"block_kind":"offline","tone":"blunt","c":"fine"})");
}

}  // namespace
}  // namespace quellmark
