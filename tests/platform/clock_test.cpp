#include "platform/clock.hpp"

#include <date/tz.h>
#include <gtest/gtest.h>

#include <chrono>

namespace quellmark {
namespace {

using namespace std::chrono_literals;

TEST(FakeClock, SleepOfTheMachineMovesOnlyTheWallClock) {
  FakeClock clock(1'000, "Europe/Berlin");
  auto up = clock.uptime();
  clock.sleep_machine(60s);
  EXPECT_EQ(clock.now_secs(), 1'060u);
  EXPECT_EQ(clock.uptime(), up);
  clock.sleep_for(500ms);
  EXPECT_EQ(clock.uptime() - up, 500ms);
  EXPECT_DOUBLE_EQ(clock.now_secs_f(), 1'060.5);
}

TEST(FakeClock, UptimeInstantsBeforeBootStaySigned) {
  FakeClock clock;
  clock.set_uptime(Instant(5s));
  auto earlier = clock.uptime() - 1800s;
  EXPECT_LT(earlier.time_since_epoch().count(), 0);
  EXPECT_EQ(clock.uptime() - earlier, 1800s);
}

TEST(FakeClock, ZoneIsInjectedAndNamed) {
  FakeClock clock(0, "Europe/Berlin");
  EXPECT_EQ(clock.zone_name(), "Europe/Berlin");
  // 2025-03-30 01:00 UTC is 03:00 summer time in Berlin.
  auto t = date::sys_seconds(std::chrono::seconds(1'743'296'400));
  auto local = date::make_zoned(clock.zone(), t).get_local_time();
  EXPECT_EQ(date::format("%F %H:%M", local), "2025-03-30 03:00");
  clock.set_zone("No/Such_Zone");
  EXPECT_EQ(clock.zone_name(), "Europe/Berlin");
}

TEST(SystemClock, FollowsTzVariable) {
  setenv("TZ", "America/New_York", 1);
  SystemClock clock;
  EXPECT_EQ(clock.zone_name(), "America/New_York");
  unsetenv("TZ");
}

}  // namespace
}  // namespace quellmark
