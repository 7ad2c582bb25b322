// A session that crosses midnight: from the new day on, today's time is the new day's part
// alone, wherever it shows; and the day gone by is logged in its place after ends kept before.
#include <gtest/gtest.h>

#include "app/card.hpp"
#include "config/session_log.hpp"
#include "focus/session.hpp"
#include "focus/state.hpp"
#include "focus/watch.hpp"
#include "records/file_size_limit.hpp"
#include "records/read_log.hpp"
#include "watch/watch_fixture.hpp"

namespace quellmark {
namespace {

using testing::WatchApp;

constexpr std::int64_t kBefore = 1'750'024'790;  // 2025-06-15 23:59:50 in Berlin

TEST(SessionAtMidnight, TodaysTimeStartsAgainWithTheNewDay) {
  // The new day may hold the project's lines already: a session run while the clock was ahead,
  // set back since. Its time counts with the new day's part, in the status as in the tray.
  const struct Case {
    const char* name;
    std::uint64_t new_day_secs;
    const char* tray;
  } cases[] = {{"a new day without lines", 0, "Thesis 1/60m"},
               {"a new day with five minutes logged already", 300, "Thesis 6/60m"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WatchApp w{kBefore};
    w.config(R"({"screens": {"hide_dock": false}, "projects": [{"name": "Thesis", "daily_minutes": 60}]})");
    // 59 min 10 s earlier that evening: ten more seconds stay under the hour.
    append_log("Thesis", Mode::building, kBefore - 4000, kBefore - 400, 3550, std::nullopt);
    if (c.new_day_secs)
      append_log("Thesis", Mode::building, kBefore + 1000, kBefore + 1000 + c.new_day_secs, c.new_day_secs,
                 std::nullopt);
    Project p;
    p.name = "Thesis";
    p.daily_minutes = 60;
    begin_session(w.app, p, Mode::building, std::nullopt);
    auto tray = [&] {
      w.shell.pump();
      return w.shell.tray()->title.value_or("<none>");
    };
    for (int i = 0; i < 18; ++i) {  // to 23:59:59
      w.clock.advance_secs(0.5);
      watch_tick(w.app);
    }
    EXPECT_EQ(status_snapshot(w.app)->today_secs, 3559u);
    EXPECT_EQ(tray(), "Thesis 59/60m");

    for (int i = 0; i < 133; ++i) {  // 66.5 s more, 66 of them after midnight
      w.clock.advance_secs(0.5);
      watch_tick(w.app);
    }
    auto status = status_snapshot(w.app);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->today_secs, c.new_day_secs + 66);
    EXPECT_EQ(status->total_secs, 75u);
    EXPECT_EQ(tray(), c.tray);
    // The earlier evening and the new day's minute together would pass the hour.
    EXPECT_FALSE(card_current(w.app));
  }
}

// An end kept by a full disk, then the next session run past midnight while the disk is still
// full: once there is space, the kept end's line, the day before midnight and, at its end, the
// rest of the session are logged in the order they ended, each once.
TEST(SessionAtMidnight, ADayGoneByOnAFullDiskIsLoggedAfterTheEndsKeptBeforeIt) {
  WatchApp w{kBefore - 40};  // 23:59:10
  w.config(R"({"screens": {"hide_dock": false}, "projects": [{"name": "Thesis"}]})");
  Project p;
  p.name = "Thesis";
  auto run = [&](int steps) {
    for (int i = 0; i < steps; ++i) {
      w.clock.advance_secs(0.5);
      watch_tick(w.app);
    }
  };
  std::vector<Entry> lines;
  {
    testing::FileSizeLimit disk(0);
    begin_session(w.app, p, Mode::planning, std::nullopt);
    run(20);
    finish_session(w.app, std::string("first"));
    w.shell.pump();
    lines.push_back({"Thesis", Mode::planning, kBefore - 40, kBefore - 30, 10, "first"});
    run(10);
    begin_session(w.app, p, Mode::building, std::nullopt);
    run(68);                    // to 23:59:59
    w.clock.advance_secs(1.5);  // past midnight
    watch_tick(w.app);
    lines.push_back({"Thesis", Mode::building, kBefore - 25, kBefore + 10, 34, std::nullopt});
  }
  EXPECT_EQ(load_log(), std::vector<Entry>{});
  run(1);
  EXPECT_EQ(load_log(), lines);
  run(20);
  const auto status = status_snapshot(w.app);
  ASSERT_TRUE(status);
  finish_session(w.app);
  w.shell.pump();
  run(2);
  auto log = load_log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(std::vector<Entry>(log.begin(), log.begin() + 2), lines);
  EXPECT_EQ(log[2].start, static_cast<std::uint64_t>(kBefore + 10));
  EXPECT_EQ(log[1].focused_secs + log[2].focused_secs, status->total_secs);
}

}  // namespace
}  // namespace quellmark
