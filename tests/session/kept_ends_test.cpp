// Kept ends: what the running app keeps in memory when the disk cannot take a session's end,
// each step of it landing as soon as it fits, and what the way out says of what it still holds.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/run.hpp"
#include "focus/watch.hpp"
#include "session/end_records_fixture.hpp"

namespace quellmark {
namespace {

using namespace testing;

// Signed in, the queue cannot take one more operation while every other file can (room for a
// line, not for the queue's next rewrite): each session's line and note land at its end, though
// every report waits in memory behind the first. The way out then names those reports and
// nothing more, and after a quit or a kill the next launch finds each session logged once and
// reports the last, whose record it finds.
TEST_F(SessionTest, SessionsEndedWhileTheQueueCannotGrowAreLoggedAndNotedAtTheirEnds) {
  for (const bool quit : {true, false}) {
    SCOPED_TRACE(quit ? "quit" : "killed");
    SignedIn account;
    t.app.account.pass_running = true;  // no sync pass but the test's
    t.app.way_out_lost = false;
    fill(true, false, false);
    std::vector<Entry> lines;
    std::string said;
    {
      FileSizeLimit disk(kDisk);
      for (int i = 1; i <= 5; ++i) {
        const std::uint64_t started = t.clock.now_secs();
        run_session(t, Mode::building, std::chrono::seconds(120), 120);
        const std::string note = "chapter " + std::to_string(i);
        finish_session(t.app, note);
        t.shell.pump();
        lines.push_back(Entry{"Thesis", Mode::building, started, t.clock.now_secs(), 120, note});
        EXPECT_EQ(load_log(), lines);
        EXPECT_EQ(load_config().projects.front().resume_note, note);
        watch_tick(t.app);
        t.clock.advance(std::chrono::minutes(1));
      }
      EXPECT_EQ(load_log(), lines) << "a later step logs nothing twice";
      if (quit) {
        StderrPipe stderr_pipe;
        on_run_event(t.app, RunEvent::ExitRequested, default_setup_steps());
        said = stderr_pipe.take();
      }
    }
    t.shell.pump();
    if (quit) {
      std::string expected;
      for (int i = 1; i <= 4; ++i)
        expected +=
            "Quellmark quits without having saved the end of the Thesis session and loses its report to your "
            "partner.\n";
      EXPECT_EQ(said, expected);
      EXPECT_EQ(exit_status(t.app, 0), 1);
    }
    for (int launch = 0; launch < 2; ++launch) relaunch(t);
    EXPECT_EQ(load_log(), lines);
    const Entry& last = lines.back();
    EXPECT_EQ(queued_ops(), ops({op::Start{last.start, "Thesis", Mode::building, 120},
                                 op::End{last.start, "done", last.note, 120, *last.end}}));
    EXPECT_EQ(record(), "<none>");
  }
}

// What the way out still cannot write goes with the process: it says so, one sentence for
// each end or day that is lost, naming what of it, and the exit status says it failed. An end
// whose own record is on disk is not lost: the next launch finishes it.
TEST_F(SessionTest, TheWayOutSaysWhatItCouldNotWrite) {
  struct Case {
    const char* what;
    bool signed_in;
    void (*keep)(testing::TestApp&);  // leaves what the way out cannot write
    std::vector<std::string> said;
  } cases[] = {
      {"nothing of the end was written: a launch finds the session's start alone",
       false,
       end_with_nothing_written,
       {"Quellmark quits without having saved the end of the Thesis session and loses its 10 focused minutes "
        "and its note."}},
      // The report is not lost: the launch reports the session (as interrupted) from its record.
      {"the same, signed in",
       true,
       end_with_nothing_written,
       {"Quellmark quits without having saved the end of the Thesis session and loses its 10 focused minutes "
        "and its note."}},
      {"a session started on the full disk and ended by the way out, signed in",
       true,
       [](testing::TestApp& t) {
         testing::FileSizeLimit disk(0);
         run_session(t, Mode::building, std::chrono::seconds(636), 600.4);
       },
       {"Quellmark quits without having saved the end of the Thesis session and loses the session, its 10 "
        "focused minutes and its report to your partner."}},
      {"only the line is missing, and the end's record holds it", false, end_with_log_refused, {}},
      {"a later session's record took the file's place",
       false,
       [](testing::TestApp& t) {
         end_with_log_refused(t);
         run_session(t, Mode::studying, std::chrono::minutes(2), 100);
         finish_session(t.app);
         t.shell.pump();
       },
       // Its note is in the settings; the later session's end is in its own record.
       {"Quellmark quits without having saved the end of the Thesis session and loses the session and its 10 "
        "focused minutes."}},
      {"the day before midnight and an end after it",
       false,
       [](testing::TestApp& t) {
         testing::FileSizeLimit disk(0);
         log_day_gone_by(t.app, Entry{"Thesis", Mode::building, 1, 2701, 2700, std::nullopt});
         run_session(t, Mode::building, std::chrono::seconds(30), 30);
         finish_session(t.app);
         t.shell.pump();
       },
       {"Quellmark quits without having logged the part of the Thesis session before midnight and loses its "
        "45 "
        "focused minutes.",
        "Quellmark quits without having saved the end of the Thesis session and loses the session and its "
        "focused time."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<testing::SignedIn> account;
    if (c.signed_in) account.emplace();
    t.app.account.pass_running = true;  // no sync pass sends the queue away meanwhile
    t.app.way_out_lost = false;
    c.keep(t);
    std::string said;
    {
      testing::FileSizeLimit disk(0);
      StderrPipe stderr_pipe;
      on_run_event(t.app, RunEvent::ExitRequested, default_setup_steps());
      said = stderr_pipe.take();
    }
    t.shell.pump();
    std::string expected;
    for (const std::string& sentence : c.said) expected += sentence + "\n";
    EXPECT_EQ(said, expected);
    EXPECT_EQ(exit_status(t.app, 0), c.said.empty() ? 0 : 1);
    EXPECT_EQ(exit_status(t.app, 101), 101);

    // The process ends; the next launch finishes what the way out did not call lost.
    accept_log();
    relaunch(t);
    if (c.said.empty()) {
      ASSERT_EQ(load_log().size(), 1u);
      EXPECT_EQ(load_log()[0].focused_secs, 600u);
      EXPECT_EQ(load_log()[0].note, "resume at chapter 3");
    }
    std::filesystem::remove(log_path());
    std::filesystem::remove(queue_path());
    ASSERT_TRUE(write_config(testing::desk_config()));
    t.clock.advance(std::chrono::minutes(1));
  }
}

// An end whose line the log refuses, while every other file takes its writes, is logged once
// the log takes lines again; until then its record waits in session.json, and from the next
// session's start on session.json is that session's, whichever of them lands first.
TEST_F(SessionTest, AKeptEndLeavesTheRecordToTheSessionsAfterIt) {
  for (const bool log_back_while_running : {true, false}) {
    SCOPED_TRACE(log_back_while_running ? "the log takes lines again while the next session runs"
                                        : "the log takes lines again once the next session ended");
    std::filesystem::remove(session_path());
    const std::uint64_t first = t.clock.now_secs();
    run_session(t, Mode::building, std::chrono::minutes(10), 600);
    const Entry first_line{"Thesis", Mode::building, first, t.clock.now_secs(), 600, "chapter 1"};
    refuse_log();
    finish_session(t.app, "chapter 1");
    t.shell.pump();
    auto kept = read_recovery(record());
    ASSERT_TRUE(kept) << record();
    EXPECT_EQ(kept->origin, first);
    EXPECT_TRUE(kept->end);

    t.clock.advance(std::chrono::minutes(1));
    const std::uint64_t second = t.clock.now_secs();
    begin_session(t.app, thesis(), Mode::studying, std::nullopt);
    t.shell.pump();
    const std::string running = record();
    auto now = read_recovery(running);
    ASSERT_TRUE(now) << running;
    EXPECT_EQ(now->origin, second);
    EXPECT_FALSE(now->end);
    t.clock.advance(std::chrono::minutes(5));
    if (log_back_while_running) {
      accept_log();
      watch_tick(t.app);
      EXPECT_EQ(load_log(), std::vector<Entry>{first_line});
      EXPECT_EQ(record(), running) << "the running session's record stays";
    }
    set_focused(t, 300);
    finish_session(t.app);
    t.shell.pump();
    const Entry second_line{"Thesis", Mode::studying, second, t.clock.now_secs(), 300, std::nullopt};
    if (!log_back_while_running) {
      now = read_recovery(record());
      ASSERT_TRUE(now) << record();
      EXPECT_EQ(now->origin, second);
      EXPECT_TRUE(now->end);
      accept_log();
      watch_tick(t.app);
    }
    EXPECT_EQ(load_log(), (std::vector<Entry>{first_line, second_line}));
    EXPECT_EQ(record(), "<none>");
    relaunch(t);
    EXPECT_EQ(load_log(), (std::vector<Entry>{first_line, second_line}));
    std::filesystem::remove(log_path());
    t.clock.advance(std::chrono::minutes(1));
  }
}

}  // namespace
}  // namespace quellmark
