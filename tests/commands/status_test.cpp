// The running session as the page sees it: `session_status`, `status_json`, the `session` event.
#include <gtest/gtest.h>

#include <limits>

#include "config/session_log.hpp"
#include "focus/state.hpp"
#include "harness/test_app.hpp"
#include "webview/bridge.hpp"

namespace quellmark {
namespace {

using nlohmann::json;
using testing::TestApp;

Session thesis(Instant now) {
  Session s;
  s.project.name = "Thesis";
  s.project.daily_minutes = 120;
  s.mode = Mode::studying;
  s.origin = 1'750'000'000;
  s.segment_start = 1'750'000'001;
  s.segment_focused = 1500.9;
  s.earlier_focused = 100.6;
  s.logged_today = 600;
  s.last_tick = now;
  s.block = BlockRun{"b1", "Reading", std::nullopt, 1'750'002'700, false};
  return s;
}

TEST(SessionStatus, GoldenTextWithBlockAndTarget) {
  const Instant now{std::chrono::seconds(5000)};
  Session s = thesis(now);
  s.allowed_until = now + std::chrono::milliseconds(599'500);
  s.paused = true;
  EXPECT_EQ(status_json(session_status_of(s, now)),
            R"({"project":"Thesis","mode":"studying","started":1750000000,"today_secs":2100,)"
            R"("session_secs":1500,"total_secs":1601,"target_minutes":120,"paused":true,"away":false,)"
            R"("allowed_secs":599,"block":"b1","block_ends":1750002700})");
}

TEST(SessionStatus, NullsWithoutBlockOrTargetAndZeroForAnAllowanceThatRanOut) {
  const Instant now{std::chrono::seconds(5000)};
  Session s = thesis(now);
  s.block.reset();
  s.project.daily_minutes.reset();
  s.allowed_until = now - std::chrono::seconds(1);  // not yet cleared by the watch step
  const std::string text = status_json(session_status_of(s, now));
  EXPECT_NE(text.find(R"("target_minutes":null)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("allowed_secs":0,"block":null,"block_ends":null})"), std::string::npos) << text;
  EXPECT_EQ(status_json(std::nullopt), "null");
}

TEST(SessionStatus, TodaySecsSaturatesRatherThanWraps) {
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  Session s = thesis(Instant{});
  s.logged_today = max - 10;
  EXPECT_EQ(session_status_of(s, Instant{}).today_secs, max);
}

TEST(SessionStatus, CommandAndEventCarryTheSnapshot) {
  TestApp t;
  {
    std::lock_guard lock(t.app.state.mu);
    t.app.state.session = thesis(t.clock.uptime());
    t.app.state.session->allowed_until = t.clock.uptime() + std::chrono::seconds(600);
  }
  t.clock.advance(std::chrono::seconds(1));
  auto a = t.call("session_status");
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.value["project"], "Thesis");
  EXPECT_EQ(a.value["allowed_secs"], 599);  // "now" is read under the lock
  // The page gets the status's own text: its keys in the status's order.
  const std::string text = status_json(status_snapshot(t.app));
  EXPECT_EQ(safe_dump(a.value), text);

  emit_session(t.app, status_snapshot(t.app));
  emit_session(t.app, std::nullopt);
  for (const char* label : {"main", "timer", "card", "banner"}) {
    auto events = t.shell.events_of(label);
    ASSERT_EQ(events.size(), 2u) << label;
    EXPECT_EQ(events[0].first, "session");
    EXPECT_EQ(safe_dump(events[0].second), text);
    EXPECT_EQ(events[1].second, nullptr);
  }
}

// The clock set back across midnight after the running segment began: the summaries count the
// segment on its own day, where the timer counts it, not on the day the clock shows.
TEST(SessionStatus, TheSummariesCountTheRunningSegmentOnItsOwnDay) {
  TestApp t;
  const std::string today = today_key(t.clock);
  const std::string tomorrow = day_key(t.clock, static_cast<std::int64_t>(t.clock.now_secs()) + 86'400);
  {
    std::lock_guard lock(t.app.state.mu);
    t.app.state.session = thesis(t.clock.uptime());
    t.app.state.session->day = tomorrow;
  }
  const auto minutes = [&](const std::string& day) {
    auto a = t.call("day_summary", {{"day", day}});
    EXPECT_TRUE(a.ok) << day;
    return a.value["by_name"].value("Thesis", 0);
  };
  EXPECT_EQ(minutes(tomorrow), 25);
  EXPECT_EQ(minutes(today), 0);
}

TEST(SessionStatus, ModeValue) {
  EXPECT_EQ(mode_value(Mode::planning), "planning");
}

}  // namespace
}  // namespace quellmark
