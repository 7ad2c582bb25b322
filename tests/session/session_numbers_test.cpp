// Each session's number (its start's UNIX second, the key of its reports at the back-end) is
// its own, however quickly one session follows another.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "account/queue.hpp"
#include "app/recovery.hpp"
#include "focus/session.hpp"
#include "focus/state.hpp"
#include "focus/watch.hpp"
#include "records/file_size_limit.hpp"
#include "records/read_log.hpp"
#include "records/signed_in.hpp"
#include "session/end_records_fixture.hpp"
#include "session/session_fixture.hpp"

namespace quellmark {
namespace {

using testing::SessionTest;

Project named(const std::string& name) {
  Project p = testing::desk_config().projects.front();
  p.name = name;
  return p;
}

std::optional<std::uint64_t> started(App& app) {
  auto st = status_snapshot(app);
  return st ? std::optional(st->started) : std::nullopt;
}

std::vector<Op> queued_ops() {
  auto text = read_file(queue_path());
  if (!text) return {};
  auto queue = read_queue(*text);
  return queue ? queue->ops : std::vector<Op>{};
}

// The queued reports of one session, by its number: its start's project, its end's note and when
// the end says the session ended.
struct Reports {
  std::vector<std::string> starts;
  std::vector<std::optional<std::string>> notes;
  std::vector<std::uint64_t> ends_at;
};
std::map<std::uint64_t, Reports> reports_by_number() {
  std::map<std::uint64_t, Reports> by;
  for (const Op& op : queued_ops()) {
    if (const auto* s = std::get_if<op::Start>(&op)) by[s->local].starts.push_back(s->project);
    if (const auto* e = std::get_if<op::End>(&op)) {
      by[e->local].notes.push_back(e->note);
      by[e->local].ends_at.push_back(e->at);
    }
  }
  return by;
}

// Alpha, then Beta within the same wall-clock second, each way a second session can follow a
// first: each has its own number, log line and reports, and Beta's start is logged within a
// second of when it began. Beta's 600 focused seconds fit between its number and its end, at
// the back-end (which holds no more than that) as in the log, though the clock says 599.
TEST_F(SessionTest, TwoSessionsBegunInOneSecondEachHaveTheirOwnNumber) {
  testing::SignedIn signed_in;  // nobody answers: every report stays queued
  enum class Way { over, end_then_start, recovered, line_kept };
  struct Case {
    const char* name;
    Way way;
  } cases[] = {
      {"Beta starts over Alpha", Way::over},
      {"Alpha ends, then Beta starts", Way::end_then_start},
      {"Alpha, found interrupted at launch, then Beta", Way::recovered},
      // Alpha's line is held in memory until the log takes it, which it does at Beta's end.
      {"Alpha ends while the log refuses its line, then Beta starts", Way::line_kept},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(log_path());
    std::filesystem::remove(queue_path());
    const std::uint64_t now = t.clock.now_secs();
    if (c.way == Way::recovered) {
      ASSERT_TRUE(ensure_data_dir());
      ASSERT_TRUE(write_file_atomic(session_path(), R"({"project":"Alpha","mode":"building","started":)" +
                                                        std::to_string(now) + R"(,"hidden":[]})"));
      launch_recovery(t.app);
    } else {
      begin_session(t.app, named("Alpha"), Mode::building, std::nullopt);
      ASSERT_EQ(started(t.app), now);
      if (c.way == Way::line_kept) testing::refuse_log();
      if (c.way != Way::over) finish_session(t.app, "alpha work");
    }
    begin_session(t.app, named("Beta"), Mode::building, std::nullopt);
    if (c.way == Way::line_kept) testing::accept_log();
    const auto beta = started(t.app);
    ASSERT_TRUE(beta);
    EXPECT_NE(*beta, now);
    EXPECT_LE(*beta, now + 1);
    t.clock.advance(std::chrono::seconds(600));
    testing::set_focused(t, 600);
    finish_session(t.app, "beta work");
    t.shell.pump();

    const auto log = load_log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].project, "Alpha");
    EXPECT_EQ(log[0].start, now);
    EXPECT_EQ(log[1].project, "Beta");
    EXPECT_EQ(log[1].start, *beta);
    EXPECT_EQ(log[1].note, "beta work");
    EXPECT_EQ(log[1].end, *beta + 600);

    const bool alpha_ended = c.way == Way::end_then_start || c.way == Way::line_kept;
    const auto alpha_note = alpha_ended ? std::optional<std::string>("alpha work") : std::nullopt;
    const std::map<std::uint64_t, Reports> by = reports_by_number();
    ASSERT_EQ(by.size(), 2u);
    ASSERT_TRUE(by.count(now) && by.count(*beta));
    // A recovered session's start, which the back-end never took, is queued by the launch.
    EXPECT_EQ(by.at(now).starts, std::vector<std::string>{"Alpha"});
    EXPECT_EQ(by.at(now).notes, std::vector<std::optional<std::string>>{alpha_note});
    EXPECT_EQ(by.at(*beta).starts, std::vector<std::string>{"Beta"});
    EXPECT_EQ(by.at(*beta).notes, std::vector<std::optional<std::string>>{"beta work"});
    EXPECT_EQ(by.at(*beta).ends_at, std::vector<std::uint64_t>{*beta + 600});
    t.clock.set_wall_secs(static_cast<std::int64_t>(now) + 1000);
  }
}

// Every end report, whichever way it went, ends no earlier than its start plus the time it reports.
void expect_ends_after_their_time() {
  for (const Op& op : queued_ops()) {
    if (const auto* e = std::get_if<op::End>(&op)) {
      EXPECT_GE(e->at, e->local + e->focused_sec) << "the end of " << e->local;
    }
  }
}

void expect_unique_starts(const std::vector<Entry>& log) {
  std::set<std::uint64_t> starts;
  for (const Entry& e : log)
    EXPECT_TRUE(starts.insert(e.start).second) << "a second line starts at " << e.start;
}

constexpr std::uint64_t kMidnight = 1'750'024'800;  // 2025-06-16 00:00:00 in Berlin

void run_for(testing::TestApp& t, int half_secs) {
  for (int i = 0; i < half_secs; ++i) {
    t.clock.advance_secs(0.5);
    watch_tick(t.app);
  }
  t.shell.pump();
}

// Beta ran until the day's last second; Alpha starts and ends in it, and Beta starts again in it,
// numbered at the next day's first second. Beta's lines follow its number: it is the next day's
// from its start, so midnight splits nothing off it, its day's time is the new day's alone, and a
// launch after a kill (the clock right, or set back meanwhile) logs it as interrupted and reports
// an end that lies after its start.
TEST_F(SessionTest, ASessionNumberedPastMidnightIsTheNextDaysFromItsStart) {
  testing::SignedIn signed_in;  // nobody answers: every report stays queued
  enum class Way { ended, killed, killed_clock_back };
  struct Case {
    const char* name;
    Way way;
  } cases[] = {
      {"Beta ends 301 s later", Way::ended},
      {"Beta is killed 301 s in", Way::killed},
      {"Beta is killed, and the launch comes with the clock 49 minutes behind", Way::killed_clock_back},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(log_path());
    std::filesystem::remove(queue_path());
    t.clock.set_wall_secs(static_cast<std::int64_t>(kMidnight) - 1);
    const Entry evening{"Beta", Mode::building, kMidnight - 601, kMidnight - 1, 600, "evening"};
    ASSERT_TRUE(append_log(evening.project, evening.mode, evening.start, evening.end, evening.focused_secs,
                           evening.note));
    begin_session(t.app, named("Alpha"), Mode::building, std::nullopt);
    finish_session(t.app, "alpha work");
    begin_session(t.app, named("Beta"), Mode::building, std::nullopt);
    ASSERT_EQ(started(t.app), kMidnight);

    run_for(t, 602);
    const auto status = status_snapshot(t.app);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->today_secs, status->total_secs) << "the evening's 600 s are the day before's";
    EXPECT_EQ(status->session_secs, status->total_secs) << "nothing was split off at midnight";

    const Entry alpha{"Alpha", Mode::building, kMidnight - 1, kMidnight - 1, 0, "alpha work"};
    if (c.way == Way::ended) {
      finish_session(t.app, "beta work");
      t.shell.pump();
      const auto log = load_log();
      ASSERT_EQ(log.size(), 3u);
      EXPECT_EQ(log[0], evening);
      EXPECT_EQ(log[1], alpha);
      EXPECT_EQ(log[2].start, kMidnight);
      EXPECT_EQ(log[2].note, "beta work");
      EXPECT_EQ(log[2].focused_secs, status->total_secs);
    } else {
      if (c.way == Way::killed_clock_back) t.clock.set_wall_secs(static_cast<std::int64_t>(kMidnight) - 2950);
      die_with_session(t);
      EXPECT_EQ(load_log(),
                (std::vector<Entry>{
                    evening, alpha, {"Beta", Mode::building, kMidnight, std::nullopt, 0, std::nullopt}}));
      EXPECT_EQ(reports_by_number()[kMidnight].notes, std::vector<std::optional<std::string>>{std::nullopt});
    }
    expect_unique_starts(load_log());
    expect_ends_after_their_time();
    t.clock.set_wall_secs(static_cast<std::int64_t>(kMidnight) + 3600);
  }
}

// A session runs across midnight on a clock set back over another session of the same project,
// which began at that midnight: the new day's part starts on a second of its own, so a launch
// after a kill finds no line for it, logs it as interrupted and takes nothing of the other's.
TEST_F(SessionTest, ASegmentAfterMidnightStartsOnASecondNoOtherLineHas) {
  testing::SignedIn signed_in;
  const Entry other{"Beta", Mode::building, kMidnight, kMidnight + 600, 600, "the other's note"};
  ASSERT_TRUE(append_log(other.project, other.mode, other.start, other.end, other.focused_secs, other.note));
  t.clock.set_wall_secs(static_cast<std::int64_t>(kMidnight) - 2);
  begin_session(t.app, named("Beta"), Mode::building, std::nullopt);
  ASSERT_EQ(started(t.app), kMidnight - 2);
  run_for(t, 6);  // to 00:00:01
  auto record = read_recovery(*read_file(session_path()));
  ASSERT_TRUE(record);
  EXPECT_GT(record->started, kMidnight) << "the new day's part starts after the other session's line";

  die_with_session(t);
  const auto log = load_log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0], other);
  EXPECT_EQ(log[1].start, kMidnight - 2);
  EXPECT_EQ(log[2], (Entry{"Beta", Mode::building, record->started, std::nullopt, 0, std::nullopt}));
  EXPECT_EQ(reports_by_number()[kMidnight - 2].notes, std::vector<std::optional<std::string>>{std::nullopt});
  expect_unique_starts(log);
  expect_ends_after_their_time();
}

// A number is taken from the second the session begins, passing over only the seconds other
// sessions of the log have: a clock set back keeps its own second unless a session had it.
TEST_F(SessionTest, ASessionsNumberIsItsStartSecondUnlessAnotherSessionHasIt) {
  const std::uint64_t now = t.clock.now_secs();
  struct Case {
    const char* name;
    std::vector<std::uint64_t> logged;  // starts of lines already in the log
    std::string queue;                  // sync-queue.json
    std::uint64_t number;
  } cases[] = {
      {"an empty log", {}, "", now},
      {"the log's sessions all began before", {now - 3600, now - 1}, "", now},
      {"the clock set back before later sessions", {now + 1, now + 3600}, "", now},
      {"that second and the next are had", {now + 1, now, now - 5}, "", now + 2},
      {"a gap after that second", {now, now + 2}, "", now + 1},
      // Sessions the back-end holds that no line tells of any more: a full disk lost their lines
      // with the process that kept them.
      {"the back-end's id of a session is kept",
       {},
       R"({"ops":[],"ids":{")" + std::to_string(now) + R"(":"s-1"}})",
       now + 1},
      {"a session's start and end wait in the queue",
       {now + 1},
       R"({"ops":[{"op":"start","id":"o-1","local":)" + std::to_string(now) +
           R"(,"project":"Old","mode":"building","target_min":null},{"op":"end","id":"o-2","local":)" +
           std::to_string(now + 2) + R"(,"reason":"done","note":null,"focused_sec":60,"at":)" +
           std::to_string(now + 62) + R"(}],"ids":{}})",
       now + 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string lines;
    for (std::uint64_t s : c.logged)
      lines += log_line(Entry{"Other", Mode::planning, s, s + 60, 60, std::nullopt});
    t.home.put("sessions.jsonl", lines);
    if (c.queue.empty()) {
      std::filesystem::remove(queue_path());
    } else {
      t.home.put("sync-queue.json", c.queue);
      ASSERT_TRUE(read_queue(c.queue)) << c.queue;
    }
    begin_session(t.app, named("Thesis"), Mode::building, std::nullopt);
    EXPECT_EQ(started(t.app), c.number);
    finish_session(t.app);
    t.shell.pump();
    EXPECT_EQ(load_log().back().start, c.number);
  }
}

// A session's start that a full disk kept out of the queue, in memory, still holds its number:
// a session begun in that second takes the next one, and each reaches the back-end as its own.
TEST_F(SessionTest, ANumberAStartKeptOutOfTheQueueHoldsIsNotTakenAgain) {
  const std::uint64_t now = t.clock.now_secs();
  {
    testing::FileSizeLimit disk(0);
    enqueue_ops_then(t.app, {op::Start{now, "Old", Mode::building, std::nullopt}}, [](bool) {});
  }
  ASSERT_EQ(t.app.account.unqueued.size(), 1u);
  begin_session(t.app, named("Thesis"), Mode::building, std::nullopt);
  EXPECT_EQ(started(t.app), now + 1);
  finish_session(t.app);
}

}  // namespace
}  // namespace quellmark
