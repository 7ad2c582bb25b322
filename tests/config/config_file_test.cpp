/*
 * Tests how config.json is loaded, seeded, written and updated inside a temporary home, using the
 * fixture's put, get and data helpers to place and read raw file text. A load seeds one block per
 * project only in memory, and only when the file has no blocks, was never seeded and has projects.
 * Any unreadable text makes the load return the whole default and leaves the file untouched. A
 * write makes the data folder private and leaves no temporary file behind. update_config keeps an
 * unreadable file aside before it replaces it, and concurrent updates each see the previous
 * update's result.
 */
#include "config/config_file.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <thread>

#include "base/files.hpp"
#include "temp_home.hpp"

namespace quellmark {
namespace {

using ConfigFile = quellmark::testing::TempHomeTest;

// Joins already-written project objects with commas inside a projects array, so {"A","B"} gives
// {"projects":[A,B]} and an empty list gives {"projects":[]}.
std::string projects_json(const std::vector<std::string>& projects) {
  std::string out = R"({"projects":[)";
  for (std::size_t i = 0; i < projects.size(); ++i) out += (i ? "," : "") + projects[i];
  return out + "]}";
}

// Each case checks a seeded block's start and length against the table. In the first case,
// 30-minute blocks start 45 minutes apart (09:00, 09:45, 10:30). In the second, 0 minutes is
// expected as 15 and 600 as 240. In the last case, seven 240-minute blocks are expected to bunch
// at 23:00, 23:15 and 23:30 once the evening runs out.
TEST_F(ConfigFile, SeedsOneBlockPerProjectInMemoryOnly) {
  struct Case {
    std::vector<std::string> projects;
    std::vector<std::string> starts;
    std::vector<std::uint32_t> minutes;
  } cases[] = {
      {{R"({"name":"A"})", R"({"name":"B"})", R"({"name":"C"})"}, {"09:00", "09:45", "10:30"}, {30, 30, 30}},
      {{R"({"name":"A","daily_minutes":50})", R"({"name":"B","daily_minutes":20})",
        R"({"name":"C","daily_minutes":0})", R"({"name":"D","daily_minutes":600})"},
       {"09:00", "10:15", "11:00", "11:30"},
       {50, 20, 15, 240}},
      {std::vector<std::string>(7, R"({"name":"L","daily_minutes":240})"),
       {"09:00", "13:15", "17:30", "21:45", "23:00", "23:15", "23:30"},
       std::vector<std::uint32_t>(7, 240)},
  };
  for (const auto& c : cases) {
    const std::string text = projects_json(c.projects);
    put("config.json", text);
    const Config first = load_config();
    // An ASSERT, so that the loop below never indexes past the seeded blocks.
    ASSERT_EQ(first.blocks.size(), c.projects.size()) << text;
    EXPECT_TRUE(first.blocks_seeded);
    for (std::size_t i = 0; i < c.starts.size(); ++i) {
      EXPECT_EQ(first.blocks[i].start, c.starts[i]) << text << " #" << i;
      EXPECT_EQ(first.blocks[i].minutes, c.minutes[i]) << text << " #" << i;
      // Every seeded block is expected on all seven day numbers, 0 through 6, with no single date
      // and no nudge.
      EXPECT_EQ(first.blocks[i].days, (std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5, 6}));
      EXPECT_EQ(first.blocks[i].date, std::nullopt);
      EXPECT_FALSE(first.blocks[i].nudge);
    }
    EXPECT_EQ(get("config.json"), text);  // seeding writes nothing
    EXPECT_EQ(load_config(), first);      // and seeds the same again
  }
}

// Checks that a seeded block takes the project's name, folder, url and keywords, and that the
// project's mode becomes the block kind. A project without a mode gives building, and an empty
// name still gives the id "p-".
TEST_F(ConfigFile, SeededBlocksCopyTheProject) {
  put("config.json", projects_json({R"({"name":"Deep Work","mode":"studying","folder":"/d","url":"u",)"
                                    R"("keywords":["k1","k2"]})",
                                    R"({"name":"R&D Notes","mode":"planning"})", R"({"name":""})"}));
  const Config c = load_config();
  ASSERT_EQ(c.blocks.size(), 3u);
  EXPECT_EQ(c.blocks[0].id, "p-deep-work");
  EXPECT_EQ(c.blocks[0].name, "Deep Work");
  EXPECT_EQ(c.blocks[0].kind, BlockKind::studying);
  EXPECT_EQ(c.blocks[0].folder, "/d");
  EXPECT_EQ(c.blocks[0].url, "u");
  EXPECT_EQ(c.blocks[0].keywords, (std::vector<std::string>{"k1", "k2"}));
  EXPECT_EQ(c.blocks[1].id, "p-r-d-notes");
  EXPECT_EQ(c.blocks[1].kind, BlockKind::planning);
  EXPECT_EQ(c.blocks[2].id, "p-");
  EXPECT_EQ(c.blocks[2].kind, BlockKind::building);
}

// The slug lower-cases each letter or digit and turns every other character into one hyphen each.
// For example, "R&D Notes" becomes r, -, d, -, notes, giving "p-r-d-notes".
TEST(SeededBlockId, SlugsOfNames) {
  struct Case {
    const char* name;
    const char* id;
  } cases[] = {
      {"Deep Work", "p-deep-work"},
      {"R&D Notes", "p-r-d-notes"},
      {"", "p-"},
      {"A B", "p-a-b"},
      {"a-b", "p-a-b"},  // the same id: nothing makes seeded ids unique
      {"ΣΑΣ", "p-σας"},  // full lower-casing, final sigma included
      {"Ärger 2", "p-ärger-2"},
      {"  x  ", "p---x--"},  // runs are not merged, nothing trimmed
      {"Ⅻ½٣", "p-ⅻ½٣"},      // Nl, No and Nd count as numeric
      {"İ", "p-i-"},         // U+0130 lower-cases to i + combining dot (not alphabetic)
      {"日本", "p-日本"},
  };
  for (const auto& c : cases) EXPECT_EQ(seeded_block_id(c.name), c.id) << c.name;
}

// In each of these texts seeding must not happen: one already has blocks, one is marked as seeded
// and one has no projects. So load_config must equal a plain record read of the same text.
TEST_F(ConfigFile, NoSeedingWhenBlocksExistOrWereSeeded) {
  const char* texts[] = {
      R"({"projects":[{"name":"A"}],"blocks":[{"id":"x","name":"X","kind":"offline","start":"08:00","minutes":5}]})",
      R"({"projects":[{"name":"A"}],"blocks_seeded":true})",
      R"({"projects":[]})",
  };
  for (const char* text : texts) {
    put("config.json", text);
    const Config c = load_config();
    // The record reader alone is the reference here, since it reads the text without the seeding
    // step.
    auto direct = json::read_text<Config>(text);
    ASSERT_TRUE(direct.ok());
    EXPECT_EQ(c, *direct) << text;
  }
}

// A duplicate known key, an enum word in the wrong case, text after the closing brace and the
// other faulty texts all give default_config() as a whole, never a partly read record.
TEST_F(ConfigFile, UnreadableFilesGiveTheWholeDefault) {
  const std::string bad[] = {
      R"({"projects":[{"name":"A"}],"onboarded":true,"onboarded":false})",
      R"({"projects":[{"name":"A"}],"watch":{"tone":"Loud"}})",
      R"({"projects":[{"name":"A"}]}})",
      "{\"projects\":[{\"name\":\"\xff\"}]}",
      "\xEF\xBB\xBF{}",
      "",
  };
  for (const auto& text : bad) {
    put("config.json", text);
    EXPECT_EQ(load_config(), default_config()) << text;
    EXPECT_EQ(get("config.json"), text);  // left untouched
  }
  // A missing file also gives the default, and that default has start_prompts off.
  std::filesystem::remove(data() / "config.json");
  EXPECT_EQ(load_config(), default_config());
  EXPECT_FALSE(load_config().start_prompts);
}

TEST_F(ConfigFile, WriteCreatesTheFolderAndReadsBack) {
  ASSERT_FALSE(std::filesystem::exists(data()));
  Config c = default_config();
  // The members are name, folder, keywords, url, mode, daily_minutes and resume_note, in the order
  // used throughout these tests.
  c.projects.push_back({"P", "", {}, "", Mode::building, 25, std::nullopt});
  // Marks the blocks as seeded so that the reload below does not seed a block for P, which would
  // make it differ from c.
  c.blocks_seeded = true;
  ASSERT_TRUE(write_config(c).ok());
  struct stat st {};
  ASSERT_EQ(::stat(data().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);  // the data folder is private
  EXPECT_EQ(get("config.json"), config_file_text(c));
  EXPECT_EQ(get("config.json").back(), '}');  // no final newline
  EXPECT_EQ(load_config(), c);
  // No temporary file is left behind.
  std::size_t files = 0;
  // Counts every entry in the data folder; config.json is expected to be the only one.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(data())) ++files;
  EXPECT_EQ(files, 1u);
}

// Covers two ways a write can fail: the data folder cannot be created, or it cannot be written to.
TEST_F(ConfigFile, WriteFailureLeavesTheFileAndSaysWhy) {
  // The data folder's place is taken by a file: the folder cannot be made.
  std::filesystem::create_directories(data().parent_path());
  { std::ofstream(data()) << "x"; }
  auto s = write_config(default_config());
  ASSERT_FALSE(s.ok());
  // The message carries the system's "os error" wording, so the caller can show why the write
  // failed.
  EXPECT_NE(s.error().find("os error"), std::string::npos) << s.error();

  // A read-only data folder: the write fails, config.json stays as it was.
  std::filesystem::remove(data());
  put("config.json", "{}");
  // The check is skipped when running as root, because permission bits do not stop a write then.
  if (::geteuid() != 0) {  // root writes anyway
    // Read and search rights without write rights, so no new file can be created in the folder.
    std::filesystem::permissions(data(),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    EXPECT_FALSE(write_config(default_config()).ok());
    // Restores full owner rights before the file is read back.
    std::filesystem::permissions(data(), std::filesystem::perms::owner_all);
    EXPECT_EQ(get("config.json"), "{}");
  }
}

// An update over an unreadable file first moves that text to config.json.bad, replacing any older
// .bad file, and then writes the new record.
TEST_F(ConfigFile, AnUnreadableFileIsKeptAsideBeforeItIsReplaced) {
  const std::string typo = R"({"projects":[{"name":"Thesis"}],"watch":{"tone":"Loud"}})";
  put("config.json", typo);
  put("config.json.bad", "older");
  ASSERT_TRUE(update_config([](Config& c) {
                c.onboarded = true;
                return true;
              }).ok());
  EXPECT_EQ(get("config.json.bad"), typo);
  EXPECT_TRUE(load_config().onboarded);
  // A readable file is simply replaced.
  ASSERT_TRUE(write_config(default_config()).ok());
  EXPECT_EQ(get("config.json.bad"), typo);
}

// The first update's callback returns false, so nothing is written. The second callback returns
// true, so the stored record must hold the seeded block and the blocks_seeded flag, which makes
// the seeding permanent.
TEST_F(ConfigFile, UpdateWritesOnlyWhenAskedAndStoresSeededBlocks) {
  put("config.json", R"({"projects":[{"name":"A"}]})");
  ASSERT_TRUE(update_config([](Config&) { return false; }).ok());
  EXPECT_EQ(get("config.json"), R"({"projects":[{"name":"A"}]})");
  ASSERT_TRUE(update_config([](Config& c) {
                c.done["2025-01-01"].push_back("p-a");
                return true;
              }).ok());
  // Reads the stored record directly, so the check sees what was written to the file.
  auto stored = read_config_file();
  ASSERT_TRUE(stored.ok());
  EXPECT_TRUE(stored->blocks_seeded);
  ASSERT_EQ(stored->blocks.size(), 1u);
  EXPECT_EQ(stored->blocks[0].id, "p-a");
}

// Four writers each run 100 read-change-write rounds while a reader keeps loading the file. No
// round may be lost, and the reader must never see a half-written file or a failed read.
TEST_F(ConfigFile, ConcurrentReadChangeWriteLosesNothing) {
  // Starts from Config{}, whose start_prompts is true, so a read that returns the default record
  // shows up in the reader's count.
  ASSERT_TRUE(write_config(Config{}).ok());
  constexpr int writers = 4, rounds = 100;
  std::atomic<bool> stop{false};
  std::atomic<int> partial_or_default{0};
  std::thread reader([&] {
    while (!stop) {
      auto r = read_config_file();
      if (!r || !r->start_prompts) ++partial_or_default;  // Config{} has prompts on, the default off
    }
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < writers; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < rounds; ++i) {
        auto s = update_config([&](Config& c) {
          c.done["t" + std::to_string(t)].push_back(std::to_string(i));
          c.watch.every_minutes++;
          return true;
        });
        // This ASSERT runs inside a thread, so on failure it only ends that thread's lambda.
        ASSERT_TRUE(s.ok()) << s.error();
      }
    });
  for (auto& th : threads) th.join();
  stop = true;
  reader.join();
  EXPECT_EQ(partial_or_default, 0);
  const Config c = load_config();
  // 15 is the default every_minutes, so 4 writers times 100 rounds leave 15 + 400 = 415.
  EXPECT_EQ(c.watch.every_minutes, 15u + writers * rounds);
  // Each writer's own done list must hold exactly its 100 entries.
  for (int t = 0; t < writers; ++t) EXPECT_EQ(c.done.at("t" + std::to_string(t)).size(), std::size_t{rounds});
}

}  // namespace
}  // namespace quellmark
