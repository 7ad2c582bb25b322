#include "plan/blocks.hpp"

#include <date/date.h>
#include <date/tz.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "platform/fake_clock.hpp"
#include "platform/ticking_clock.hpp"

namespace quellmark {
namespace {

using date::year_month_day;
using namespace date::literals;

Block block(std::string start, std::uint32_t minutes, std::vector<std::uint8_t> days = {0, 1, 2, 3, 4, 5, 6},
            std::optional<std::string> on = std::nullopt, std::vector<std::string> skip = {}) {
  Block b;
  b.id = "b-" + start;
  b.name = "Work";
  b.kind = BlockKind::building;
  b.start = std::move(start);
  b.minutes = minutes;
  b.days = std::move(days);
  b.date = std::move(on);
  b.skip = std::move(skip);
  return b;
}

// The prompt rule for now, as the block prompt and the partner's start put it together: the
// block applies on today's date and is due at the minute of that same reading.
bool block_due_now(const Block& b, const Clock& clock) {
  const LocalMinute now = local_minute(clock);
  return block_applies(b, now.today) && block_due_at(b, now.minute);
}

// Berlin wall time of a local date and time, as UNIX seconds (unique times only).
std::int64_t berlin(year_month_day day, int h, int m) {
  FakeClock c(0, "Europe/Berlin");
  auto local = date::local_days(day) + std::chrono::hours(h) + std::chrono::minutes(m);
  return c.zone()->to_sys(local).time_since_epoch().count();
}

TEST(ParseHhmm, ReadsOnlyPlusAndAsciiDigitsPerPart) {
  struct Case {
    const char* text;
    std::uint32_t minute;
  } cases[] = {
      {"09:00", 540},
      {"9:5", 545},
      {"7 : 05", 425},
      {"25:75", 1439},
      {"9", 540},
      {"0900", 1380},
      {"9:30:45", 570},
      {"ab:15", 15},
      {"9:xx", 540},
      {"-1:30", 30},
      {"+9:+05", 545},
      {"", 0},
      {":", 0},
      {"9:", 540},
      {"1 2:30", 30},
      {"4294967295:0", 1380},
      {"4294967296:7", 7},
      {"99999999999:7", 7},
      {"+:30", 30},
      {"09:-5", 540},
      {"\u3000 9:05\t", 545},
      {"\xd9\xa9:00", 0},
      {"9:0\xc2\xa0", 540},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_hhmm(c.text), c.minute) << '"' << c.text << '"';
}

TEST(BlockApplies, SkipThenWeekdaysThenOneOffDate) {
  const auto mon = 2025_y / 3 / 3, wed = 2025_y / 3 / 5, wed2 = 2025_y / 3 / 12, fri = 2025_y / 3 / 7,
             sat = 2025_y / 3 / 8;
  const auto mwf = block("09:00", 60, {0, 2, 4}, std::nullopt, {"2025-03-05"});
  EXPECT_TRUE(block_applies(mwf, mon));
  EXPECT_FALSE(block_applies(mwf, wed));  // skipped
  EXPECT_TRUE(block_applies(mwf, wed2));
  EXPECT_TRUE(block_applies(mwf, fri));
  EXPECT_FALSE(block_applies(mwf, sat));

  const auto once = block("09:00", 60, {}, "2025-03-07");
  EXPECT_TRUE(block_applies(once, fri));
  EXPECT_FALSE(block_applies(once, 2025_y / 3 / 14));
  EXPECT_FALSE(block_applies(block("09:00", 60, {}, "2025-3-7"), fri));  // dates compare as text
  EXPECT_FALSE(block_applies(block("09:00", 60, {}, " 2025-03-07"), fri));

  // Weekdays win over the date, which is then never looked at.
  const auto both = block("09:00", 60, {5}, "2025-03-03");
  EXPECT_TRUE(block_applies(both, sat));
  EXPECT_FALSE(block_applies(both, mon));

  EXPECT_FALSE(block_applies(block("09:00", 60, {}), mon));             // neither days nor date
  EXPECT_FALSE(block_applies(block("09:00", 60, {7, 200}), mon));       // out-of-range weekdays
  EXPECT_TRUE(block_applies(block("09:00", 60, {6}), 2025_y / 3 / 9));  // Sunday is 6
}

TEST(BlocksForDay, StableOrderByStartMinuteOnly) {
  auto a = block("10:00", 30), b = block("09:30", 90), c = block("9:30", 15), skipped = block("08:00", 5, {});
  a.id = "a", b.id = "b", c.id = "c";
  const std::vector<Block> config{a, skipped, b, c};
  const auto day = blocks_for_day(config, 2025_y / 3 / 3);
  ASSERT_EQ(day.size(), 3u);
  EXPECT_EQ(day[0].id, "b");
  EXPECT_EQ(day[1].id, "c");
  EXPECT_EQ(day[2].id, "a");
  EXPECT_EQ(config[0].id, "a");  // the caller's list is left alone
}

TEST(BlocksForDay, ManyEqualStartsKeepTheirConfigurationOrder) {
  // Enough blocks that an unstable sort reorders equal keys (short lists are sorted by
  // insertion, which happens to keep them). The same minute is written several ways.
  const char* nine_thirty[] = {"09:30", "9:30", " 9:30", "09:30:15"};
  std::vector<Block> config;
  for (int i = 0; i < 40; ++i) {
    auto b = block(i % 5 == 0 ? "10:00" : nine_thirty[i % 4], 15);
    b.id = std::to_string(i);
    config.push_back(b);
  }
  const auto day = blocks_for_day(config, 2025_y / 3 / 3);
  ASSERT_EQ(day.size(), config.size());
  std::vector<std::string> want_early, want_late, got;
  for (const auto& b : config) (b.start == "10:00" ? want_late : want_early).push_back(b.id);
  want_early.insert(want_early.end(), want_late.begin(), want_late.end());
  for (const auto& b : day) got.push_back(b.id);
  EXPECT_EQ(got, want_early);
}

TEST(MinuteToUnix, DaylightSavingChangesInBerlin) {
  struct Case {
    year_month_day today;
    std::uint32_t minute;
    std::int64_t want;
  } cases[] = {
      // 02:30 does not exist on 30 March: one hour later, 03:30 summer time.
      {2025_y / 3 / 30, 150, berlin(2025_y / 3 / 30, 3, 30)},
      // 02:30 happens twice on 26 October: the first one, still in summer time (00:30 UTC).
      {2025_y / 10 / 26, 150, 1'761'438'600},
      {2025_y / 10 / 26, 0, berlin(2025_y / 10 / 26, 0, 0)},
      {2025_y / 6 / 10, 0, berlin(2025_y / 6 / 10, 0, 0)},
      {2025_y / 6 / 10, 1500, berlin(2025_y / 6 / 11, 1, 0)},  // tomorrow 01:00
      {2025_y / 3 / 29, 1440 + 150, berlin(2025_y / 3 / 30, 3, 30)},
      {2025_y / 12 / 31, 1440 * 2 + 60, berlin(2026_y / 1 / 2, 1, 0)},
  };
  for (const auto& c : cases) {
    FakeClock clock(berlin(c.today, 12, 0), "Europe/Berlin");
    EXPECT_EQ(minute_to_unix(clock, c.minute), static_cast<std::uint64_t>(c.want))
        << date::format("%F", c.today) << " minute " << c.minute;
  }
}

TEST(MinuteToUnix, TodayFollowsTheInjectedZone) {
  // 2025-06-10 23:30 UTC is already the 11th in Berlin, still the 10th in New York.
  FakeClock clock(1'749'598'200, "Europe/Berlin");
  EXPECT_EQ(minute_to_unix(clock, 0), static_cast<std::uint64_t>(berlin(2025_y / 6 / 11, 0, 0)));
  EXPECT_EQ(minute_of_day(clock), 90u);
  clock.set_zone("America/New_York");
  EXPECT_EQ(minute_to_unix(clock, 0), 1'749'528'000u);  // 2025-06-10 04:00 UTC
  EXPECT_EQ(minute_of_day(clock), 19u * 60 + 30);
}

TEST(BlockRunning, ARunPastMidnightCountsOnlyFromTodaysStart) {
  const auto late = block("23:00", 120);
  FakeClock clock(berlin(2025_y / 6 / 10, 23, 30), "Europe/Berlin");
  EXPECT_TRUE(block_running(late, clock));
  EXPECT_EQ(block_window(late, clock).end, static_cast<std::uint64_t>(berlin(2025_y / 6 / 11, 1, 0)));
  EXPECT_FALSE(block_due_at(late, 30));  // the prompt rule has no carry past midnight
  clock.set_wall_secs(berlin(2025_y / 6 / 11, 0, 30));
  EXPECT_FALSE(block_running(late, clock));

  const auto nine = block("09:00", 60);
  for (auto [h, m, running] : {std::tuple{8, 59, false}, {9, 0, true}, {9, 59, true}, {10, 0, false}}) {
    clock.set_wall_secs(berlin(2025_y / 6 / 10, h, m));
    EXPECT_EQ(block_running(nine, clock), running) << h << ":" << m;
    EXPECT_EQ(block_due_now(nine, clock), running) << h << ":" << m;
  }
  clock.set_wall_secs(berlin(2025_y / 6 / 10, 9, 0));
  EXPECT_FALSE(block_running(block("09:00", 0), clock));        // a block of no length never runs
  EXPECT_FALSE(block_due_now(block("09:00", 60, {6}), clock));  // does not apply on a Tuesday

  // A length that would wrap the end minute around saturates instead.
  EXPECT_TRUE(block_running(block("09:00", 4'294'967'295u), clock));
  EXPECT_TRUE(block_due_at(block("09:00", 4'294'967'295u), 1439));
}

using testing::TickingClock;

TEST(BlockDue, OneReadingOfTheClockAcrossMidnight) {
  // Tuesday 23:59:59: a Tuesday-only block at 00:00 is not due (its minute has passed), and
  // neither is it on Wednesday (it does not apply), whichever second a reading catches.
  const auto tuesday_midnight = block("00:00", 30, {1});
  TickingClock clock(berlin(2025_y / 6 / 10, 23, 59) + 59);
  EXPECT_FALSE(block_due_now(tuesday_midnight, clock));
  TickingClock again(berlin(2025_y / 6 / 10, 23, 59) + 59);
  EXPECT_FALSE(block_running(tuesday_midnight, again));
}

}  // namespace
}  // namespace quellmark
