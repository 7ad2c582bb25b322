// What a session's end leaves in the records when the disk is full, the wall clock was set
// back, or the process is killed on its way.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <optional>

#include "account/queue.hpp"
#include "account/sync.hpp"
#include "app/recovery.hpp"
#include "app/run.hpp"
#include "focus/safety.hpp"
#include "focus/session.hpp"
#include "focus/watch.hpp"
#include "records/file_size_limit.hpp"
#include "records/op_ids.hpp"
#include "records/paused_child.hpp"
#include "records/read_log.hpp"
#include "records/signed_in.hpp"
#include "session/session_fixture.hpp"

namespace quellmark {
namespace {

using testing::SessionTest;

Project thesis() {
  return testing::desk_config().projects.front();
}

void set_focused(testing::TestApp& t, double secs) {
  std::lock_guard lock(t.app.state.mu);
  ASSERT_TRUE(t.app.state.session);
  t.app.state.session->segment_focused = secs;
}

// Starts a session on Thesis and runs it for `length`, `secs` of it focused.
void run_session(testing::TestApp& t, Mode mode, std::chrono::seconds length, double secs) {
  begin_session(t.app, thesis(), mode, std::nullopt);
  t.shell.pump();
  t.clock.advance(length);
  set_focused(t, secs);
}

// Ends the running session with `note` while files can grow to `bytes` at most.
void end_on_full_disk(testing::TestApp& t, std::size_t bytes, const std::string& note) {
  {
    testing::FileSizeLimit disk(bytes);
    finish_session(t.app, note);
  }
  t.shell.pump();
}

// An empty log and queue for a case run signed in (`account` holds the sign-in) or signed out;
// no sync pass sends the queue away meanwhile.
void fresh_records(testing::TestApp& t, std::optional<testing::SignedIn>& account, bool signed_in) {
  if (signed_in) account.emplace();
  t.app.account.pass_running = true;
  std::filesystem::remove(log_path());
  std::filesystem::remove(queue_path());
}

// The process ends, and what it kept in memory with it; then the program is launched again.
void relaunch(testing::TestApp& t) {
  {
    std::lock_guard lock(t.app.kept_ends.mu);
    t.app.kept_ends.ends.clear();
    t.app.kept_ends.lines.clear();
  }
  {
    std::lock_guard lock(t.app.account.flush_mu);
    t.app.account.unremoved.reset();
  }
  t.app.account.unqueued.clear();
  launch_recovery(t.app);
}

std::vector<std::string> desktop_changes(testing::TestApp& t) {
  std::vector<std::string> changes;
  for (const std::string& e : t.desktop.effects())
    if (e.starts_with("unhide") || e.starts_with("dock_autohide")) changes.push_back(e);
  return changes;
}

// The queue's operations in the file's form, without their ids.
std::string queued_ops() {
  return queue_json(Queue{testing::without_ids(load_queue().ops), {}});
}
std::string ops(const std::vector<Op>& list) {
  return queue_json(Queue{testing::without_ids(list), {}});
}

// A disk too full for one more byte of any file that is already as large as `kDisk`: a test
// makes the files it aims at that large beforehand (the queue through the ids of many
// sessions, the settings through a long folder, the log through years of history). The crash
// record, a few hundred bytes, still fits.
constexpr std::uint64_t kDisk = 8 * 1024;
const std::string kFiller(kDisk + 1024, 'x');

void fill(bool queue, bool settings, bool log) {
  Config c = testing::desk_config();
  if (settings) {
    Project padding;
    padding.name = "Padding";
    padding.folder = kFiller;
    c.projects.push_back(padding);
  }
  ASSERT_TRUE(write_config(c));
  std::filesystem::remove(log_path());
  if (log) {
    ASSERT_TRUE(append_log("Earlier", Mode::planning, 10, 20, 5, kFiller));
  }
  std::filesystem::remove(queue_path());
  ASSERT_TRUE(with_queue([&](Queue& q) {
    if (queue) q.ids[1] = kFiller;
  }));
}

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
    {
      std::lock_guard lock(t.app.state.mu);
      t.app.state.session.reset();
    }
    t.app.session_active = false;
    relaunch(t);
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

// The log refuses every line while every other file can be written: a folder in its place.
void refuse_log() {
  std::filesystem::remove(log_path());
  std::filesystem::create_directories(log_path());
}
void accept_log() {
  std::filesystem::remove(log_path());
}

// A 636 s session ended with a note while the log refuses its line: the rest of the end lands.
void end_with_log_refused(testing::TestApp& t) {
  run_session(t, Mode::building, std::chrono::seconds(636), 600.4);
  refuse_log();
  finish_session(t.app, "resume at chapter 3");
  t.shell.pump();
}

// A 636 s session ended with a note while no file can grow: nothing of the end is written.
void end_with_nothing_written(testing::TestApp& t) {
  run_session(t, Mode::building, std::chrono::seconds(636), 600.4);
  end_on_full_disk(t, 0, " resume at chapter 3 ");
}

// What is written to stderr while it lives, through a pipe: the file-size limit that stands in
// for a full disk would keep it out of a file.
class StderrPipe {
 public:
  StderrPipe() {
    std::fflush(stderr);
    if (::pipe(fds_) != 0) return;
    saved_ = ::dup(2);
    ::dup2(fds_[1], 2);
  }
  ~StderrPipe() { (void)take(); }
  std::string take() {
    if (saved_ < 0) return "";
    std::cerr.flush();
    ::dup2(saved_, 2);
    ::close(saved_);
    ::close(fds_[1]);
    saved_ = -1;
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds_[0], buf, sizeof buf)) > 0;)
      text.append(buf, static_cast<std::size_t>(n));
    ::close(fds_[0]);
    return text;
  }

 private:
  int fds_[2] = {-1, -1};
  int saved_ = -1;
};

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
