/*
 * Tests the week history built from a session log and the configuration. history_tables sorts
 * logged seconds into per-day tables keyed by local date in a given zone. history_from turns those
 * tables, the config's blocks and projects and a today date into seven days, a streak and resume
 * notes. history_week does the same from the files in HOME and a clock. The helpers fix today,
 * place entries at Berlin noon and build blocks, projects and logs, so each test states only
 * minutes and days back.
 */
#include "plan/history.hpp"

#include <date/date.h>
#include <date/tz.h>
#include <gtest/gtest.h>

#include "base/files.hpp"
#include "platform/clock.hpp"
#include "platform/fake_clock.hpp"
#include "records/temp_home.hpp"

namespace quellmark {
namespace {

using namespace date::literals;
using date::year_month_day;

// The shown week runs from the Thursday six days earlier through this Wednesday, so days[6] is
// always today.
const auto kToday = 2025_y / 3 / 12;  // a Wednesday

// Noon keeps an entry inside its local day even on days when the clock changes. The FakeClock is
// only a source of the Berlin zone.
std::uint64_t noon(year_month_day day) {
  FakeClock c(0, "Europe/Berlin");
  return static_cast<std::uint64_t>(
      c.zone()->to_sys(date::local_days(day) + std::chrono::hours(12)).time_since_epoch().count());
}

// A block on all seven weekdays at 09:00. As a building block its minutes set each day's target;
// an offline block adds nothing to it.
Block daily_block(std::uint32_t minutes, BlockKind kind = BlockKind::building) {
  Block b;
  b.id = "b";
  b.name = "Work";
  b.kind = kind;
  b.start = "09:00";
  b.minutes = minutes;
  b.days = {0, 1, 2, 3, 4, 5, 6};
  return b;
}

Project project(std::string name, std::optional<std::uint32_t> daily = std::nullopt,
                std::optional<std::string> note = std::nullopt) {
  Project p;
  p.name = std::move(name);
  p.daily_minutes = daily;
  p.resume_note = std::move(note);
  return p;
}

// A log with `minutes` focused on project P on each day `back` days before today.
std::vector<Entry> log_of(std::initializer_list<std::pair<int, std::uint64_t>> days_back_minutes) {
  std::vector<Entry> log;
  for (auto [back, minutes] : days_back_minutes) {
    // Steps back whole calendar days through sys_days, so the month boundary is handled; for
    // example, 9 days back from 12 March is 3 March.
    const year_month_day day{date::sys_days(kToday) - date::days(back)};
    // The focused seconds are minutes × 60, and an open end (nullopt) still counts.
    log.push_back(Entry{"P", Mode::building, noon(day), std::nullopt, minutes * 60, std::nullopt});
  }
  return log;
}

// All history tests read the log in Berlin time and judge it against kToday.
History history_of(const Config& config, const std::vector<Entry>& log) {
  FakeClock c(0, "Europe/Berlin");
  return history_from(config, history_tables(log, nullptr, c.zone()), kToday);
}

// In the second case today's 10 minutes are under the 30-minute target, so counting starts at
// yesterday: days 1 and 2 are met and day 3 (0 minutes) ends the run, giving 2. In the first case
// today is met but yesterday's 29 breaks the run at 1.
TEST(History, StreakCountsBackFromTodayOrYesterday) {
  Config config;
  config.blocks = {daily_block(30)};
  struct Case {
    const char* name;
    std::vector<Entry> log;
    std::uint32_t streak;
  } cases[] = {
      {"today met, yesterday not", log_of({{0, 30}, {1, 29}, {2, 30}}), 1},
      {"today not yet, two days before met", log_of({{0, 10}, {1, 30}, {2, 45}, {3, 0}, {4, 30}}), 2},
      {"neither today nor yesterday", log_of({{2, 30}, {3, 30}}), 0},
      {"reaches past the shown week",
       log_of({{0, 30}, {1, 30}, {2, 30}, {3, 30}, {4, 30}, {5, 30}, {6, 30}, {7, 30}, {8, 30}, {9, 30}}),
       10},
      {"no log", {}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(history_of(config, c.log).streak, c.streak) << c.name;
}

// With a daily target of 0 and an empty log, every day counts as met, so the streak can only stop
// at kStreakCap. With a target of 30, days[6] is met while its target field stays 0, because that
// field is filled only from blocks.
TEST(History, WithoutBlocksTheProjectsDailyMinutesDecide) {
  Config config;
  config.projects = {project("Other"), project("P", 0)};
  // Every day is met: the streak stops at its cap.
  EXPECT_EQ(history_of(config, {}).streak, kStreakCap);

  config.projects = {project("P", 30), project("Q")};
  const auto h = history_of(config, log_of({{0, 30}, {1, 29}}));
  EXPECT_TRUE(h.days[6].target_met);
  EXPECT_EQ(h.days[6].target, 0u);
  EXPECT_FALSE(h.days[5].target_met);
  EXPECT_EQ(h.streak, 1u);

  // Here "p" needs 1 minute of its own and has none, so the day is not met even though P's 30
  // minutes are enough.
  config.projects = {project("P", 30), project("p", 1)};  // names match exactly
  EXPECT_FALSE(history_of(config, log_of({{0, 30}})).days[6].target_met);
  config.projects = {project("P")};  // nobody sets a target
  EXPECT_FALSE(history_of(config, log_of({{0, 30}})).days[6].target_met);
}

// P's two entries of 40 s and 50 s add up to 90 s and round down to 1 minute. Taken one at a time,
// each would round down to 0. Per mode, 40 s and 50 s each floor to 0.
TEST(History, MinutesAreRoundedDownPerKeyAfterSumming) {
  Config config;
  config.blocks = {daily_block(1), daily_block(5, BlockKind::offline)};
  const auto t = noon(kToday);
  std::vector<Entry> one_project{{"P", Mode::building, t, t + 40, 40, std::nullopt},
                                 {"P", Mode::studying, t + 50, t + 100, 50, std::nullopt}};
  auto today = history_of(config, one_project).days[6];
  EXPECT_EQ(today.focused, (MinuteMap{{"P", 1}}));
  EXPECT_EQ(today.by_kind, (MinuteMap{{"building", 0}, {"studying", 0}}));
  EXPECT_EQ(today.target, 1u);  // the offline block does not count
  EXPECT_TRUE(today.target_met);

  std::vector<Entry> two_projects{{"P", Mode::building, t, t + 40, 40, std::nullopt},
                                  {"Q", Mode::building, t + 50, t + 100, 50, std::nullopt},
                                  {"R", Mode::planning, t + 200, std::nullopt, 0, std::nullopt}};
  // Across projects, 40 s and 50 s each floor to 0, so the day falls short of its 1-minute target
  // even though building reaches 1 minute (40 + 50 = 90 s). R is open and has no seconds, yet
  // still gets a key with 0.
  today = history_of(config, two_projects).days[6];
  EXPECT_EQ(today.focused, (MinuteMap{{"P", 0}, {"Q", 0}, {"R", 0}}));
  EXPECT_EQ(today.by_kind, (MinuteMap{{"building", 1}, {"planning", 0}}));
  EXPECT_FALSE(today.target_met);
}

TEST(History, DaysTargetsAndNotes) {
  Config config;
  auto weekdays = daily_block(60);
  weekdays.days = {0, 1, 2, 3, 4};
  config.blocks = {weekdays};
  config.projects = {project("A", std::nullopt, "first"), project("B"), project("A", std::nullopt, "second"),
                     project("C", std::nullopt, "")};
  // Five days back from kToday is Friday 7 March, days[1], the only day with 60 logged minutes.
  // The weekday block (0–4) gives Saturday and Sunday a target of 0.
  const auto h = history_of(config, log_of({{5, 60}}));
  ASSERT_EQ(h.days.size(), 7u);
  const char* labels[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
  const char* dates[] = {"2025-03-06", "2025-03-07", "2025-03-08", "2025-03-09",
                         "2025-03-10", "2025-03-11", "2025-03-12"};
  const std::uint64_t targets[] = {60, 60, 0, 0, 60, 60, 60};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(h.days[i].label, labels[i]);
    EXPECT_EQ(h.days[i].date, dates[i]);
    EXPECT_EQ(h.days[i].target, targets[i]) << dates[i];
  }
  EXPECT_TRUE(h.days[1].target_met);
  EXPECT_FALSE(h.days[2].target_met);  // no block applies on Saturday
  // When a project name repeats, the later note wins ("second"). B has no note and is left out.
  // C's empty note is kept.
  EXPECT_EQ(h.notes, (std::map<std::string, std::string>{{"A", "second"}, {"C", ""}}));
}

// Each entry's project is its own day key, so a table holding any other key shows it was placed on
// the wrong day. Four days from noon reach into a fifth calendar day at each change, giving 10
// tables. The 23-hour and 25-hour days hold 3 one-minute entries per hour.
TEST(History, DayTablesFollowLocalMidnightsAcrossClockChanges) {
  // Entries every 20 minutes over both of Berlin's 2025 clock changes: each must land on
  // the day its own day key names.
  FakeClock c(0, "Europe/Berlin");
  std::vector<Entry> log;
  for (std::uint64_t start : {noon(2025_y / 3 / 28), noon(2025_y / 10 / 24)}) {
    for (std::uint64_t t = start; t < start + 4 * 86'400; t += 1200) {
      log.push_back(Entry{day_key(c.zone(), static_cast<std::int64_t>(t)), Mode::building, t, std::nullopt,
                          60, std::nullopt});
    }
  }
  // An entry with an empty project and the largest start adds no table.
  log.push_back(Entry{"", Mode::building, ~std::uint64_t{0}, std::nullopt, 60, std::nullopt});  // no day
  const auto tables = history_tables(log, nullptr, c.zone());
  ASSERT_EQ(tables.focused.size(), 10u);
  for (const auto& [day, projects] : tables.focused)
    EXPECT_EQ(projects, (MinuteMap{{day, projects.at(day)}}));
  EXPECT_EQ(tables.focused.at("2025-03-30").at("2025-03-30"), 23u * 3);
  EXPECT_EQ(tables.focused.at("2025-10-26").at("2025-10-26"), 25u * 3);
}

// In the session line, 1830 s floors to 30 minutes, which meets the 30-minute block. Distraction
// counts are seconds: news 125 s gives 2 minutes and social 59 s gives 0. The 1 March key falls
// outside the week.
TEST(HistoryWeek, ReadsTheThreeFilesOfTheDataFolder) {
  testing::TempHome home;
  FakeClock clock(static_cast<std::int64_t>(noon(kToday)), "Europe/Berlin");
  home.put("config.json", R"({"projects":[{"name":"P","resume_note":"next: tests"}],"blocks_seeded":true,
    "blocks":[{"id":"b","name":"P","kind":"building","start":"09:00","minutes":30,"days":[0,1,2,3,4,5,6]}]})");
  home.put("sessions.jsonl",
           "{\"project\":\"P\",\"mode\":\"building\",\"start\":" + std::to_string(noon(kToday)) +
               ",\"end\":null,\"focused_secs\":1830,\"note\":null}\n");
  home.put("distractions.json", R"({"2025-03-12":{"news":125,"social":59},"2025-03-01":{"games":600}})");
  auto h = history_week(clock);
  EXPECT_EQ(h.days[6].focused, (MinuteMap{{"P", 30}}));
  EXPECT_EQ(h.days[6].distracted, (MinuteMap{{"news", 2}, {"social", 0}}));
  EXPECT_TRUE(h.days[6].target_met);
  EXPECT_EQ(h.streak, 1u);
  const std::string start =
      R"({"days":[{"date":"2025-03-06","label":"Thu","focused":{},"distracted":{},"by_kind":{},"target":30,)"
      R"("target_met":false},{"date":"2025-03-07","label":"Fri","focused":{})";
  // Days are written oldest first, with empty maps for days that have no data.
  EXPECT_EQ(history_json(h).dump().substr(0, start.size()), start);
  EXPECT_EQ(history_json(h)["notes"].dump(), R"({"P":"next: tests"})");

  // One fractional count anywhere makes the whole distraction file count for nothing.
  home.put("distractions.json", R"({"2025-03-12":{"news":125},"2025-03-01":{"games":0.5}})");
  h = history_week(clock);
  EXPECT_TRUE(h.days[6].distracted.empty());
  EXPECT_EQ(h.days[6].focused, (MinuteMap{{"P", 30}}));
}

}  // namespace
}  // namespace quellmark
