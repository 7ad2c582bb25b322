// The session log under a full disk and a wall clock set back.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "config/session_log.hpp"
#include "records/file_size_limit.hpp"
#include "records/read_log.hpp"
#include "records/temp_home.hpp"

namespace quellmark {
namespace {

using testing::FileSizeLimit;
using testing::TempHome;

// A complete line with its newline, which a failed append must leave byte for byte.
constexpr const char* kEarlier =
    R"({"project":"A","mode":"planning","start":10,"end":20,"focused_secs":5,"note":null})"
    "\n";

TEST(SessionLog, AnAppendCutShortIsCutBackToWhereItBegan) {
  struct Case {
    const char* what;
    std::string before;  // the file as the append finds it
    std::uint64_t room;  // bytes the disk takes beyond it
    bool whole;          // the line fits
  } cases[] = {
      {"after whole lines", kEarlier, 30, false},
      {"after a line torn by a writer that died", R"({"project":"A","mode":"plan)", 30, false},
      {"with no room at all", kEarlier, 0, false},
      {"with room for the whole line", kEarlier, 4096, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempHome home;
    home.put("sessions.jsonl", c.before);
    bool appended;
    {
      // The limit is the file's current size plus `room`, so the append runs out of space partway
      // through its line. The closing brace lifts the limit before any EXPECT writes output.
      FileSizeLimit disk(c.before.size() + c.room);
      // This note alone is longer than 30 bytes, so a room of 30 can never hold the whole line.
      appended =
          append_log("Thesis", Mode::building, 100, 200, 50, "a note long enough not to fit in thirty bytes");
    }
    EXPECT_EQ(appended, c.whole);
    const std::string after = home.get("sessions.jsonl").value_or("<none>");
    if (c.whole) {
      ASSERT_GT(after.size(), c.before.size());
      EXPECT_EQ(after.substr(0, c.before.size()), c.before);
      EXPECT_EQ(after.back(), '\n');
    } else {
      // A failed append cuts the file back to its size before that append. A torn line that was
      // already there is kept as it was, not removed.
      EXPECT_EQ(after, c.before);
    }
  }
}

// The logged end is raised to start + focused when it falls short of it. For example, start
// 10'000, end 7'300 and focused 600 log an end of 10'600. A missing end stays missing. When the
// sum passes 2^64, as with kMax - 10 + 600, the end saturates at kMax instead of wrapping.
TEST(SessionLog, AnEndIsNeverBeforeTheStartPlusTheFocusedSeconds) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    const char* what;
    std::uint64_t start;
    std::optional<std::uint64_t> end;
    std::uint64_t focused;
    std::optional<std::uint64_t> logged_end;
  } cases[] = {
      {"an end after the focused time", 10'000, 15'000, 600, 15'000},
      {"an end exactly at it", 10'000, 10'600, 600, 10'600},
      {"an end before the start (the clock set back an hour)", 10'000, 10'000 - 3600 + 900, 600, 10'600},
      {"an end inside the focused time", 10'000, 10'200, 600, 10'600},
      {"no end (an interrupted session)", 10'000, std::nullopt, 0, std::nullopt},
      {"a sum beyond 64 bits", kMax - 10, 5, 600, kMax},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempHome home;
    ASSERT_TRUE(append_log("Thesis", Mode::building, c.start, c.end, c.focused, std::nullopt));
    const auto log = load_log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].start, c.start);
    EXPECT_EQ(log[0].end, c.logged_end);
    EXPECT_EQ(log[0].focused_secs, c.focused);
  }
}

}  // namespace
}  // namespace quellmark
