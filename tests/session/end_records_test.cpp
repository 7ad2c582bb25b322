// What a session's end leaves in the records when the disk is full, the wall clock was set
// back, or the process is killed on its way.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "app/recovery.hpp"
#include "focus/session.hpp"
#include "records/file_size_limit.hpp"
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

TEST_F(SessionTest, AnEndWhoseLogLineDoesNotLandKeepsTheRecordUntilALaunchLogsIt) {
  // Years of history: the settings, rewritten at the end, still fit on the disk.
  ASSERT_TRUE(append_log("Earlier", Mode::planning, 10, 20, 5, std::string(32 * 1024, 'x')));
  const std::string history = read_file(log_path()).value();
  const std::uint64_t started = t.clock.now_secs();
  begin_session(t.app, thesis(), Mode::building, std::nullopt);
  t.shell.pump();
  const std::string rec = record();
  ASSERT_NE(rec, "<none>");

  t.clock.advance(std::chrono::seconds(90));
  {
    testing::FileSizeLimit disk(history.size() + 40);
    finish_session(t.app, std::string("chapter 3"));
  }
  t.shell.pump();
  EXPECT_EQ(read_file(log_path()).value(), history) << "no torn line stays";
  EXPECT_EQ(record(), rec);
  EXPECT_EQ(load_config().projects.front().resume_note, "chapter 3");

  // A launch on a disk still full leaves it all as it is, for the launch after it.
  {
    testing::FileSizeLimit disk(history.size() + 40);
    launch_recovery(t.app);
  }
  EXPECT_EQ(read_file(log_path()).value(), history);
  EXPECT_EQ(record(), rec);

  // The next launch logs the session as interrupted, once, and drops the record.
  for (int launch = 0; launch < 2; ++launch) launch_recovery(t.app);
  const auto log = load_log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1], (Entry{"Thesis", Mode::building, started, std::nullopt, 0, std::nullopt}));
  EXPECT_EQ(record(), "<none>");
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

}  // namespace
}  // namespace quellmark
