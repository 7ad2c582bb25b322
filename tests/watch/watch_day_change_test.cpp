// A session that crosses midnight on a day when the project already had time: from the new
// day on, today's time is the new day's part alone, wherever it shows.
#include <gtest/gtest.h>

#include "app/card.hpp"
#include "config/session_log.hpp"
#include "focus/session.hpp"
#include "focus/state.hpp"
#include "focus/watch.hpp"
#include "watch/watch_fixture.hpp"

namespace quellmark {
namespace {

using testing::WatchApp;

constexpr std::int64_t kBefore = 1'750'024'790;  // 2025-06-15 23:59:50 in Berlin

TEST(SessionAtMidnight, TodaysTimeStartsAgainWithTheNewDay) {
  WatchApp w{kBefore};
  w.config(R"({"screens": {"hide_dock": false}, "projects": [{"name": "Thesis", "daily_minutes": 60}]})");
  // 59 min 10 s earlier that evening: ten more seconds stay under the hour.
  append_log("Thesis", Mode::building, kBefore - 4000, kBefore - 400, 3550, std::nullopt);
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
  EXPECT_EQ(status->today_secs, 66u);
  EXPECT_EQ(status->total_secs, 75u);
  EXPECT_EQ(tray(), "Thesis 1/60m");
  // The earlier evening and the new day's minute together would pass the hour.
  EXPECT_FALSE(card_current(w.app));
}

}  // namespace
}  // namespace quellmark
