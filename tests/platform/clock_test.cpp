#include "platform/clock.hpp"

#include <date/tz.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/fake_clock.hpp"

namespace quellmark {
namespace {

using namespace std::chrono_literals;

// UNIX seconds with fraction.
double now_secs_f(const Clock& clock) {
  return std::chrono::duration<double>(clock.wall().time_since_epoch()).count();
}

TEST(FakeClock, SleepOfTheMachineMovesOnlyTheWallClock) {
  FakeClock clock(1'000, "Europe/Berlin");
  auto up = clock.uptime();
  clock.sleep_machine(60s);
  EXPECT_EQ(clock.now_secs(), 1'060u);
  EXPECT_EQ(clock.uptime(), up);
  clock.sleep_for(500ms);
  EXPECT_EQ(clock.uptime() - up, 500ms);
  EXPECT_DOUBLE_EQ(now_secs_f(clock), 1'060.5);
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

// The local date of an instant in the zone the clock gives now.
std::string local_day(const Clock& clock, std::int64_t secs) {
  auto local = date::make_zoned(clock.zone(), date::sys_seconds(std::chrono::seconds(secs))).get_local_time();
  return date::format("%F", std::chrono::floor<date::days>(local));
}

// Restores $TZ as the test found it.
struct TzGuard {
  std::optional<std::string> saved;
  TzGuard() {
    if (const char* tz = std::getenv("TZ")) saved = tz;
  }
  ~TzGuard() {
    if (saved)
      setenv("TZ", saved->c_str(), 1);
    else
      unsetenv("TZ");
  }
};

// 2025-06-15 23:30 UTC: still the 15th in America, already the 16th in Tokyo.
constexpr std::int64_t kLateEvening = 1'750'030'200;

TEST(SystemClock, FollowsTzChangedWhileRunning) {
  TzGuard guard;
  setenv("TZ", "America/New_York", 1);
  SystemClock clock;
  EXPECT_EQ(clock.zone_name(), "America/New_York");
  EXPECT_EQ(local_day(clock, kLateEvening), "2025-06-15");
  setenv("TZ", "Asia/Tokyo", 1);
  EXPECT_EQ(clock.zone_name(), "Asia/Tokyo");
  EXPECT_EQ(local_day(clock, kLateEvening), "2025-06-16");
  setenv("TZ", ":Europe/London", 1);
  EXPECT_EQ(clock.zone_name(), "Europe/London");
  setenv("TZ", "No/Such_Zone", 1);  // not a zone: the system's zone link decides
  EXPECT_NE(clock.zone_name(), "Europe/London");
}

TEST(SystemClock, FollowsTheSystemZoneLinkChangedWhileRunning) {
  TzGuard guard;
  unsetenv("TZ");
  const auto dir = std::filesystem::temp_directory_path() / ("qm-zone-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto link = dir / "localtime";
  // The link is replaced the way the system's tools do it: a new link renamed over it.
  auto point_to = [&](const std::string& zone) {
    const auto fresh = dir / "localtime.new";
    std::filesystem::remove(fresh);
    std::filesystem::create_symlink("/usr/share/zoneinfo/" + zone, fresh);
    std::filesystem::rename(fresh, link);
  };
  point_to("America/Chicago");
  SystemClock clock(link);
  EXPECT_EQ(clock.zone_name(), "America/Chicago");
  EXPECT_EQ(local_day(clock, kLateEvening), "2025-06-15");
  point_to("Asia/Tokyo");
  EXPECT_EQ(clock.zone_name(), "Asia/Tokyo");
  EXPECT_EQ(local_day(clock, kLateEvening), "2025-06-16");
  // $TZ, when set, comes before the system's zone.
  setenv("TZ", "America/New_York", 1);
  EXPECT_EQ(clock.zone_name(), "America/New_York");
  unsetenv("TZ");
  EXPECT_EQ(clock.zone_name(), "Asia/Tokyo");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quellmark
