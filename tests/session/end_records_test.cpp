// What a session's end leaves in the records when the disk is full, the wall clock was set
// back, or the process is killed on its way; and what a later launch makes of it.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "account/sync.hpp"
#include "app/run.hpp"
#include "focus/safety.hpp"
#include "focus/watch.hpp"
#include "records/paused_child.hpp"
#include "session/end_records_fixture.hpp"

namespace quellmark {
namespace {

using namespace testing;

TEST_F(SessionTest, AFullDiskAtTheEndLosesNothingThatALaterLaunchCannotFinishOnce) {
  struct Case {
    const char* what;
    bool signed_in;
    bool queue, settings, log;  // the files too large to grow
    bool sent = false;          // a flush sends what was queued before the launches
  } cases[] = {
      {"signed in, the queue's write fails", true, true, false, false},
      {"signed out, the settings' write fails", false, false, true, false},
      {"signed in, the settings' write fails", true, false, true, false},
      {"signed out, the log's append fails", false, false, false, true},
      {"signed in, the log's append fails and the end is sent", true, false, false, true, true},
      {"signed in, every write but the record's fails", true, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<testing::SignedIn> account;
    if (c.signed_in) account.emplace();
    // No sync pass runs: the queue keeps what the end queued, and none outlives the test's app.
    t.app.account.pass_running = c.signed_in;
    fill(c.queue, c.settings, c.log);
    const std::size_t history = load_log().size();
    const std::uint64_t started = t.clock.now_secs();
    begin_session(t.app, thesis(), Mode::building, std::nullopt);
    t.shell.pump();
    ASSERT_TRUE(t.desktop.is_hidden(11));
    t.clock.advance(std::chrono::minutes(10));
    set_focused(t, 600.4);
    const std::uint64_t ended = t.clock.now_secs();
    end_on_full_disk(t, kDisk, " resume at chapter 3 ");
    // The user sees the session end and has the desktop back.
    EXPECT_FALSE(status_snapshot(t.app));
    EXPECT_FALSE(t.desktop.is_hidden(11));
    EXPECT_FALSE(t.desktop.dock_autohide());
    // The record stays, saying how the session ended and naming nothing left to restore.
    auto kept = read_recovery(record());
    ASSERT_TRUE(kept) << record();
    ASSERT_TRUE(kept->end) << record();
    EXPECT_TRUE(kept->hidden.empty());
    EXPECT_FALSE(kept->dock_was);

    if (c.sent) {
      ASSERT_TRUE(with_queue([](Queue& q) { q.ops.clear(); }));
    }
    // A launch on a disk still full finishes what it can and keeps the record for the next.
    t.desktop.clear_effects();
    {
      testing::FileSizeLimit disk(kDisk);
      relaunch(t);
    }
    EXPECT_NE(record(), "<none>");
    // With space again, the next launch finishes the rest; the one after finds nothing to do.
    for (int launch = 0; launch < 2; ++launch) relaunch(t);
    EXPECT_EQ(record(), "<none>");
    EXPECT_EQ(desktop_changes(t), std::vector<std::string>{}) << "the desktop is put back once, at the end";
    const auto log = load_log();
    ASSERT_EQ(log.size(), history + 1);
    EXPECT_EQ(log.back(), (Entry{"Thesis", Mode::building, started, ended, 600, "resume at chapter 3"}));
    EXPECT_EQ(load_config().projects.front().resume_note, "resume at chapter 3");
    if (c.sent) {
      EXPECT_EQ(queued_ops(), ops({})) << "an end that was sent is not queued again";
    } else if (c.signed_in) {
      EXPECT_EQ(queued_ops(), ops({op::Start{started, "Thesis", Mode::building, 120},
                                   op::End{started, "done", " resume at chapter 3 ", 600, ended}}));
    }
    t.clock.advance(std::chrono::minutes(1));
  }
}

TEST_F(SessionTest, ADiskTooFullEvenForTheRecordStillGetsTheNoteAndFocusedTimeThroughTheLog) {
  // Only the line still fits (into the log's last block, on a real disk): the record keeps its
  // start's form, and the launch reports what the line says.
  testing::SignedIn account;
  t.app.account.pass_running = true;
  std::filesystem::remove(log_path());
  const std::uint64_t started = t.clock.now_secs();
  run_session(t, Mode::building, std::chrono::minutes(10), 600);
  const std::uint64_t ended = t.clock.now_secs();
  const Entry line{"Thesis", Mode::building, started, ended, 600, "resume at chapter 3"};
  end_on_full_disk(t, log_line(line).size(), "resume at chapter 3");
  auto kept = read_recovery(record());
  ASSERT_TRUE(kept) << record();
  EXPECT_FALSE(kept->end);

  for (int launch = 0; launch < 2; ++launch) relaunch(t);
  EXPECT_EQ(load_log(), std::vector<Entry>{line});
  EXPECT_EQ(load_config().projects.front().resume_note, "resume at chapter 3");
  EXPECT_EQ(queued_ops(), ops({op::Start{started, "Thesis", Mode::building, 120},
                               op::End{started, "timeout", "resume at chapter 3", 600, ended}}));
  EXPECT_EQ(record(), "<none>");
}

TEST_F(SessionTest, TheDesktopIsPutBackOnceHoweverOftenALaunchFindsTheRecord) {
  // A session the process died in: a launch on a full disk puts its desktop back but cannot log
  // it; the record it keeps names nothing left to restore, so the next launch only logs it.
  fill(false, false, true);
  const std::size_t history = load_log().size();
  const std::string interrupted =
      R"({"project":"Thesis","mode":"building","started":5,"hidden":[{"pid":11}],"dock_was":false,"origin":4})";
  ASSERT_TRUE(write_recovery_text(interrupted));
  t.desktop.set_hidden(11, true);
  t.desktop.set_dock_autohide_state(true);
  t.desktop.clear_effects();
  {
    testing::FileSizeLimit disk(kDisk);
    relaunch(t);
  }
  EXPECT_EQ(desktop_changes(t), (std::vector<std::string>{"unhide 11", "dock_autohide false"}));
  EXPECT_NE(record(), "<none>");
  // Meanwhile the user hides Slack again.
  t.desktop.set_hidden(11, true);
  t.desktop.clear_effects();
  relaunch(t);
  EXPECT_EQ(desktop_changes(t), std::vector<std::string>{});
  ASSERT_EQ(load_log().size(), history + 1);
  EXPECT_EQ(load_log().back(), (Entry{"Thesis", Mode::building, 5, std::nullopt, 0, std::nullopt}));
  EXPECT_EQ(record(), "<none>");

  // A record that says its session ended leaves the desktop alone, whatever else it names.
  ASSERT_TRUE(write_recovery_text(
      R"({"project":"Thesis","mode":"building","started":7,"hidden":[{"pid":11}],"dock_was":true,"origin":7,)"
      R"("end":{"reason":"done","note":null,"focused_sec":1,"at":9,"segment_sec":1,"reported":true}})"));
  t.desktop.clear_effects();
  relaunch(t);
  EXPECT_EQ(desktop_changes(t), std::vector<std::string>{});
  EXPECT_EQ(load_log().back(), (Entry{"Thesis", Mode::building, 7, 9, 1, std::nullopt}));
  EXPECT_EQ(record(), "<none>");
}

// A session started on a full disk has no crash record yet; the first watch step with room
// writes it. A crash after that puts the desktop back and logs the session once; signed in, the
// launch reports it too, with the start that went with the process (the disk kept it out of the
// queue as well).
TEST_F(SessionTest, ASessionStartedOnAFullDiskIsRecordedByTheFirstStepWithRoom) {
  for (const bool signed_in : {false, true}) {
    SCOPED_TRACE(signed_in ? "signed in" : "signed out");
    std::optional<testing::SignedIn> account;
    fresh_records(t, account, signed_in);
    const std::uint64_t started = t.clock.now_secs();
    {
      testing::FileSizeLimit disk(0);
      begin_session(t.app, thesis(), Mode::building, std::nullopt);
      t.shell.pump();
      watch_tick(t.app);
    }
    ASSERT_TRUE(t.desktop.is_hidden(11));
    EXPECT_EQ(record(), "<none>");
    t.clock.advance(std::chrono::seconds(1));
    watch_tick(t.app);
    auto written = read_recovery(record());
    ASSERT_TRUE(written) << record();
    EXPECT_EQ(written->hidden, std::vector<Pid>{11});
    EXPECT_EQ(written->dock_was, std::optional<bool>(false));

    // The process dies with the session; the next launch finds the record.
    die_with_session(t);
    EXPECT_FALSE(t.desktop.is_hidden(11));
    EXPECT_FALSE(t.desktop.dock_autohide());
    EXPECT_EQ(load_log(),
              (std::vector<Entry>{{"Thesis", Mode::building, started, std::nullopt, 0, std::nullopt}}));
    EXPECT_EQ(record(), "<none>");
    std::vector<Op> reported;
    if (signed_in)
      reported = {op::Start{started, "Thesis", Mode::building, 120},
                  op::End{started, "timeout", std::nullopt, 0, t.clock.now_secs()}};
    EXPECT_EQ(queued_ops(), ops(reported));
    t.clock.advance(std::chrono::minutes(1));
  }
}

// A session crosses midnight while no file can grow: neither the day gone by nor the record of
// the new day's part lands. The first step with room writes both, so that a crash after it logs
// each part once: the day gone by as it ended, the new day's part as interrupted.
TEST_F(SessionTest, ARecordTheMidnightSplitCouldNotRewriteIsWrittenByTheFirstStepWithRoom) {
  constexpr std::uint64_t kBefore = 1'750'024'790;  // 2025-06-15 23:59:50 in Berlin
  t.clock.set_wall_secs(static_cast<std::int64_t>(kBefore));
  std::filesystem::remove(log_path());
  begin_session(t.app, thesis(), Mode::building, std::nullopt);
  t.shell.pump();
  set_focused(t, 5);
  {
    FileSizeLimit disk(0);
    t.clock.advance(std::chrono::seconds(15));
    watch_tick(t.app);
  }
  ASSERT_EQ(load_log(), std::vector<Entry>{});
  auto before = read_recovery(record());
  ASSERT_TRUE(before) << record();
  EXPECT_EQ(before->started, kBefore) << "the disk kept the record as it was";

  t.clock.advance(std::chrono::seconds(1));
  watch_tick(t.app);
  const Entry day_gone_by{"Thesis", Mode::building, kBefore, kBefore + 15, 5, std::nullopt};
  EXPECT_EQ(load_log(), std::vector<Entry>{day_gone_by});
  auto after = read_recovery(record());
  ASSERT_TRUE(after) << record();
  EXPECT_EQ(after->started, kBefore + 15);

  // The process dies with the session.
  die_with_session(t);
  EXPECT_EQ(load_log(),
            (std::vector<Entry>{day_gone_by,
                                {"Thesis", Mode::building, kBefore + 15, std::nullopt, 0, std::nullopt}}));
  EXPECT_EQ(record(), "<none>");
}

TEST_F(SessionTest, ASessionKeptByAFullDiskIsLoggedAndReportedBeforeTheNextStartTakesItsRecord) {
  testing::SignedIn account;
  t.app.account.pass_running = true;
  fill(false, false, true);
  const std::uint64_t first = t.clock.now_secs();
  run_session(t, Mode::building, std::chrono::minutes(5), 300);
  const std::uint64_t first_ended = t.clock.now_secs();
  end_on_full_disk(t, kDisk, "chapter 1");
  ASSERT_NE(record(), "<none>");

  // Space again, and a session started in the same run.
  t.clock.advance(std::chrono::minutes(1));
  const std::uint64_t second = t.clock.now_secs();
  t.desktop.clear_effects();
  begin_session(t.app, thesis(), Mode::studying, std::nullopt);
  t.shell.pump();
  const Entry first_line{"Thesis", Mode::building, first, first_ended, 300, "chapter 1"};
  EXPECT_EQ(load_log().back(), first_line);
  EXPECT_EQ(load_config().projects.front().resume_note, "chapter 1");
  const std::vector<Op> reported{op::Start{first, "Thesis", Mode::building, 120},
                                 op::End{first, "done", "chapter 1", 300, first_ended},
                                 op::Start{second, "Thesis", Mode::studying, 120}};
  EXPECT_EQ(queued_ops(), ops(reported));
  auto now = read_recovery(record());
  ASSERT_TRUE(now);
  EXPECT_EQ(now->origin, second);
  EXPECT_FALSE(now->end);

  // The second ends normally; a launch then finds nothing of either left to do.
  finish_session(t.app);
  t.shell.pump();
  relaunch(t);
  const auto log = load_log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[1], first_line);
  EXPECT_EQ(log[2].start, second);
  EXPECT_EQ(load_queue().ops.size(), 4u);
  EXPECT_EQ(record(), "<none>");
}

// A disk so full that not even the crash record's rewrite fits when the session ends: the
// running app keeps the whole end and writes it as soon as there is space, at whichever comes
// first of the next watch step, sync pass, start or the way out, without putting the desktop
// back a second time.
TEST_F(SessionTest, AnEndTheDiskCouldNotTakeIsWrittenByTheRunningAppOnceThereIsSpace) {
  struct Case {
    const char* what;
    bool signed_in;
    void (*next)(testing::TestApp&);
    bool starts = false;
  } cases[] = {
      {"the next watch step", true, [](testing::TestApp& t) { watch_tick(t.app); }},
      {"the next sync pass", true,
       [](testing::TestApp& t) {
         t.app.account.pass_running = false;
         sync_pass(t.app);
       }},
      {"the next sync pass, signed out", false,
       [](testing::TestApp& t) {
         t.app.account.pass_running = false;
         sync_pass(t.app);
       }},
      {"the way out", true,
       [](testing::TestApp& t) { on_run_event(t.app, RunEvent::ExitRequested, default_setup_steps()); }},
      {"a new start", true,
       [](testing::TestApp& t) {
         begin_session(t.app, thesis(), Mode::studying, std::nullopt);
         t.shell.pump();
       },
       true},
  };
  const std::string note = " resume at chapter 3 ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<testing::SignedIn> account;
    if (c.signed_in) account.emplace();
    // No sync pass runs but the case's own: the queue keeps what the end queued.
    t.app.account.pass_running = true;
    ASSERT_TRUE(write_config(testing::desk_config()));
    std::filesystem::remove(log_path());
    std::filesystem::remove(queue_path());
    const std::uint64_t started = t.clock.now_secs();
    run_session(t, Mode::building, std::chrono::seconds(636), 600.4);
    const std::uint64_t ended = t.clock.now_secs();
    end_on_full_disk(t, 0, note);
    // Nothing landed: the record is still the running session's, naming what it hid.
    auto kept = read_recovery(record());
    ASSERT_TRUE(kept) << record();
    EXPECT_FALSE(kept->end);
    EXPECT_EQ(load_log().size(), 0u);
    EXPECT_FALSE(t.desktop.is_hidden(11));
    // The user hides Slack again, then there is space.
    t.desktop.set_hidden(11, true);
    c.next(t);
    t.app.account.pass_running = true;

    const Entry line{"Thesis", Mode::building, started, ended, 600, "resume at chapter 3"};
    EXPECT_EQ(load_log(), std::vector<Entry>{line});
    EXPECT_EQ(load_config().projects.front().resume_note, "resume at chapter 3");
    std::vector<Op> reported;
    if (c.signed_in) {
      reported = {op::Start{started, "Thesis", Mode::building, 120},
                  op::End{started, "done", note, 600, ended}};
    }
    EXPECT_TRUE(t.desktop.is_hidden(11)) << "the desktop is put back once, at the end";
    if (c.starts) {
      reported.push_back(op::Start{t.clock.now_secs(), "Thesis", Mode::studying, 120});
      auto now = read_recovery(record());
      ASSERT_TRUE(now);
      EXPECT_EQ(now->mode, Mode::studying);
      EXPECT_EQ(queued_ops(), ops(reported));
      finish_session(t.app);
      t.shell.pump();
      reported.push_back(load_queue().ops.back());
    } else {
      EXPECT_EQ(record(), "<none>");
      EXPECT_EQ(queued_ops(), ops(reported));
    }
    // Once: the next step, and a later launch, find nothing left of it to do.
    const std::size_t lines = load_log().size();
    watch_tick(t.app);
    relaunch(t);
    EXPECT_EQ(load_log().size(), lines);
    EXPECT_EQ(queued_ops(), ops(reported));
    EXPECT_EQ(record(), "<none>");
    EXPECT_TRUE(t.desktop.is_hidden(11));
    t.desktop.set_hidden(11, false);
    t.clock.advance(std::chrono::minutes(1));
  }
}

// Sessions that start and end while the disk is full leave nothing on it, not even a crash
// record: the running app logs them, in order and with their notes, once there is space, and
// signed in reports each start before its end (an end whose start never reached the back-end
// could not be reported at all).
TEST_F(SessionTest, SessionsStartedAndEndedOnAFullDiskAreLoggedOnceThereIsSpace) {
  for (const bool signed_in : {false, true}) {
    SCOPED_TRACE(signed_in ? "signed in" : "signed out");
    std::optional<testing::SignedIn> account;
    fresh_records(t, account, signed_in);
    ASSERT_TRUE(write_config(testing::desk_config()));
    std::vector<Entry> lines;
    std::vector<Op> reported;
    {
      testing::FileSizeLimit disk(0);
      for (const auto& [mode, secs, note] :
           {std::tuple{Mode::building, 300, "chapter 1"}, std::tuple{Mode::studying, 500, "chapter 2"}}) {
        const std::uint64_t started = t.clock.now_secs();
        run_session(t, mode, std::chrono::minutes(10), secs);
        finish_session(t.app, std::string(note));
        t.shell.pump();
        lines.push_back(
            Entry{"Thesis", mode, started, t.clock.now_secs(), static_cast<std::uint64_t>(secs), note});
        reported.push_back(op::Start{started, "Thesis", mode, 120});
        reported.push_back(op::End{started, "done", std::string(note), static_cast<std::uint64_t>(secs),
                                   t.clock.now_secs()});
        t.clock.advance(std::chrono::minutes(1));
      }
    }
    if (!signed_in) reported.clear();
    EXPECT_EQ(record(), "<none>");
    EXPECT_EQ(load_log(), std::vector<Entry>{});
    for (int step = 0; step < 2; ++step) watch_tick(t.app);
    EXPECT_EQ(load_log(), lines);
    EXPECT_EQ(load_config().projects.front().resume_note, "chapter 2");
    EXPECT_EQ(record(), "<none>");
    EXPECT_EQ(queued_ops(), ops(reported));
    // Once: a later step adds nothing.
    watch_tick(t.app);
    EXPECT_EQ(queued_ops(), ops(reported));
  }
}

TEST_F(SessionTest, AClockSetBackNeverEndsTheLineBeforeItsFocusedTime) {
  struct Case {
    const char* what;
    std::int64_t set_back;  // seconds, after 900 s of session
    double focused;
    std::uint64_t end_after_start;
  } cases[] = {
      {"not set back", 0, 600.7, 900},
      {"set back an hour", 3600, 600.7, 600},
      {"set back into the focused time", 500, 600, 600},
      {"set back with nothing focused", 3600, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::int64_t start = static_cast<std::int64_t>(t.clock.now_secs());
    begin_session(t.app, thesis(), Mode::building, std::nullopt);
    t.shell.pump();
    t.clock.advance(std::chrono::seconds(900));
    set_focused(t, c.focused);
    t.clock.set_wall_secs(start + 900 - c.set_back);
    finish_session(t.app);
    t.shell.pump();
    const auto log = load_log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().start, static_cast<std::uint64_t>(start));
    EXPECT_EQ(log.back().end, static_cast<std::uint64_t>(start) + c.end_after_start);
    t.clock.set_wall_secs(start + 1000);
  }
}

// The changes made in the data folder, in order: "+name" for a file written in place or
// renamed into place, "-name" for one removed.
class FolderWatch {
 public:
  explicit FolderWatch(const std::filesystem::path& dir) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    ::inotify_add_watch(fd_, dir.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE);
  }
  ~FolderWatch() { ::close(fd_); }
  std::vector<std::string> changes() {
    std::vector<std::string> out;
    alignas(inotify_event) char buf[64 * 1024];
    for (ssize_t n; (n = ::read(fd_, buf, sizeof buf)) > 0;) {
      for (char* p = buf; p < buf + n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(p);
        if (e->len > 0) out.push_back(((e->mask & IN_DELETE) ? "-" : "+") + std::string(e->name));
        p += sizeof(inotify_event) + e->len;
      }
    }
    return out;
  }

 private:
  int fd_;
};

std::ptrdiff_t position(const std::vector<std::string>& changes, const std::string& change) {
  return std::find(changes.begin(), changes.end(), change) - changes.begin();
}

TEST_F(SessionTest, TheClosingNoteIsInTheSettingsBeforeTheRecordGoes) {
  for (bool signed_in : {false, true}) {
    SCOPED_TRACE(signed_in ? "signed in" : "signed out");
    std::optional<testing::SignedIn> account;
    if (signed_in) account.emplace();
    // No sync pass runs: one started by the end would outlive the test's app.
    t.app.account.pass_running = signed_in;
    const std::string note = signed_in ? "chapter 5" : "chapter 4";
    begin_session(t.app, thesis(), Mode::building, std::nullopt);
    t.shell.pump();
    FolderWatch watch(data_dir());
    finish_session(t.app, note);
    t.shell.pump();
    const auto changes = watch.changes();
    const auto logged = position(changes, "+sessions.jsonl");
    const auto noted = position(changes, "+config.json");
    const auto dropped = position(changes, "-session.json");
    ASSERT_LT(dropped, static_cast<std::ptrdiff_t>(changes.size())) << ::testing::PrintToString(changes);
    EXPECT_LT(logged, noted) << ::testing::PrintToString(changes);
    EXPECT_LT(noted, dropped) << ::testing::PrintToString(changes);
    EXPECT_EQ(load_config().projects.front().resume_note, note);
  }
}

// A real process runs a ten-minute session and ends it with a note, and is killed (SIGKILL)
// after one step of the end: the next launch finishes what the end left undone, once, and
// leaves the desktop alone, which the end had put back.
TEST_F(SessionTest, ALaunchFinishesOnceWhatAnEndKilledAfterAnyOfItsStepsLeft) {
  const std::uint64_t started = 1'750'000'000;  // the child's clock
  const std::uint64_t ended = started + 600;
  const std::string note = "resume at chapter 3";
  for (const bool signed_in : {false, true}) {
    std::optional<testing::SignedIn> account;
    if (signed_in) account.emplace();
    std::vector<std::string> points = {"recorded", "logged", "noted", "done"};
    if (signed_in) points.insert(points.begin() + 1, "queued");
    for (const std::string& point : points) {
      SCOPED_TRACE((signed_in ? "signed in, killed after " : "signed out, killed after ") + point);
      std::filesystem::remove(session_path());
      std::filesystem::remove(log_path());
      std::filesystem::remove(queue_path());
      ASSERT_TRUE(write_config(testing::desk_config()));
      {
        auto child = testing::PausedChild::start(SESSION_END_CHILD, true);
        std::string step;
        while ((step = child.line()) != point) {
          ASSERT_FALSE(step.empty()) << "the child ended before " << point;
          child.go();
        }
        child.finish(point != "done");
      }
      t.desktop.clear_effects();
      for (int launch = 0; launch < 2; ++launch) relaunch(t);
      EXPECT_EQ(load_log(), (std::vector<Entry>{{"Thesis", Mode::building, started, ended, 600, note}}));
      EXPECT_EQ(load_config().projects.front().resume_note, note);
      if (signed_in) {
        EXPECT_EQ(queued_ops(), ops({op::Start{started, "Thesis", Mode::building, 120},
                                     op::End{started, "done", note, 600, ended}}));
      }
      EXPECT_EQ(record(), "<none>");
      EXPECT_EQ(desktop_changes(t), std::vector<std::string>{});
    }
  }
}

}  // namespace
}  // namespace quellmark
