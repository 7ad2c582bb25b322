// Each session's number (its start's UNIX second, the key of its reports at the back-end) is
// its own, however quickly one session follows another.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "account/queue.hpp"
#include "app/recovery.hpp"
#include "focus/session.hpp"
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

// A number is taken from the second the session begins, passing over only the seconds other
// sessions of the log have: a clock set back keeps its own second unless a session had it.
TEST_F(SessionTest, ASessionsNumberIsItsStartSecondUnlessAnotherSessionHasIt) {
  const std::uint64_t now = t.clock.now_secs();
  struct Case {
    const char* name;
    std::vector<std::uint64_t> logged;  // starts of lines already in the log
    std::uint64_t number;
  } cases[] = {
      {"an empty log", {}, now},
      {"the log's sessions all began before", {now - 3600, now - 1}, now},
      {"the clock set back before later sessions", {now + 1, now + 3600}, now},
      {"that second and the next are had", {now + 1, now, now - 5}, now + 2},
      {"a gap after that second", {now, now + 2}, now + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string lines;
    for (std::uint64_t s : c.logged)
      lines += log_line(Entry{"Other", Mode::planning, s, s + 60, 60, std::nullopt});
    t.home.put("sessions.jsonl", lines);
    begin_session(t.app, named("Thesis"), Mode::building, std::nullopt);
    EXPECT_EQ(started(t.app), c.number);
    finish_session(t.app);
    t.shell.pump();
    EXPECT_EQ(load_log().back().start, c.number);
  }
}

}  // namespace
}  // namespace quellmark
