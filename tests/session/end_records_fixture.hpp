// The records of a session's end as the tests of full disks, kills and the way out see them: a
// session on Thesis run and ended, a disk that cannot take some files, a relaunch, the queue in
// the file's form, and stderr read back.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "account/queue.hpp"
#include "app/recovery.hpp"
#include "focus/end_records.hpp"
#include "focus/session.hpp"
#include "records/file_size_limit.hpp"
#include "records/op_ids.hpp"
#include "records/read_log.hpp"
#include "records/signed_in.hpp"
#include "session/session_fixture.hpp"

namespace quellmark::testing {

inline Project thesis() {
  return testing::desk_config().projects.front();
}

inline void set_focused(testing::TestApp& t, double secs) {
  std::lock_guard lock(t.app.state.mu);
  ASSERT_TRUE(t.app.state.session);
  t.app.state.session->segment_focused = secs;
}

// Starts a session on Thesis and runs it for `length`, `secs` of it focused.
inline void run_session(testing::TestApp& t, Mode mode, std::chrono::seconds length, double secs) {
  begin_session(t.app, thesis(), mode, std::nullopt);
  t.shell.pump();
  t.clock.advance(length);
  set_focused(t, secs);
}

// Ends the running session with `note` while files can grow to `bytes` at most.
inline void end_on_full_disk(testing::TestApp& t, std::size_t bytes, const std::string& note) {
  {
    testing::FileSizeLimit disk(bytes);
    finish_session(t.app, note);
  }
  t.shell.pump();
}

// An empty log and queue for a case run signed in (`account` holds the sign-in) or signed out;
// no sync pass sends the queue away meanwhile.
inline void fresh_records(testing::TestApp& t, std::optional<testing::SignedIn>& account, bool signed_in) {
  if (signed_in) account.emplace();
  t.app.account.pass_running = true;
  std::filesystem::remove(log_path());
  std::filesystem::remove(queue_path());
}

// The process ends, and what it kept in memory with it; then the program is launched again.
inline void relaunch(testing::TestApp& t) {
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
  {
    std::lock_guard lock(t.app.state.mu);
    t.app.state.leaving = false;
  }
  launch_recovery(t.app);
}

// The process dies with its session running; the next launch finds its record.
inline void die_with_session(testing::TestApp& t) {
  {
    std::lock_guard lock(t.app.state.mu);
    t.app.state.session.reset();
  }
  t.app.session_active = false;
  relaunch(t);
}

inline std::vector<std::string> desktop_changes(testing::TestApp& t) {
  std::vector<std::string> changes;
  for (const std::string& e : t.desktop.effects())
    if (e.starts_with("unhide") || e.starts_with("dock_autohide")) changes.push_back(e);
  return changes;
}

// The queue's operations in the file's form, without their ids.
inline std::string queued_ops() {
  return queue_json(Queue{testing::without_ids(load_queue().ops), {}});
}
inline std::string ops(const std::vector<Op>& list) {
  return queue_json(Queue{testing::without_ids(list), {}});
}

// A disk too full for one more byte of any file that is already as large as `kDisk`: a test
// makes the files it aims at that large beforehand (the queue through the ids of many
// sessions, the settings through a long folder, the log through years of history). The crash
// record, a few hundred bytes, still fits.
inline constexpr std::uint64_t kDisk = 8 * 1024;
inline const std::string kFiller(kDisk + 1024, 'x');

inline void fill(bool queue, bool settings, bool log) {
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

// The log refuses every line while every other file can be written: a folder in its place.
inline void refuse_log() {
  std::filesystem::remove(log_path());
  std::filesystem::create_directories(log_path());
}
inline void accept_log() {
  std::filesystem::remove(log_path());
}

// A 636 s session ended with a note while the log refuses its line: the rest of the end lands.
inline void end_with_log_refused(testing::TestApp& t) {
  run_session(t, Mode::building, std::chrono::seconds(636), 600.4);
  refuse_log();
  finish_session(t.app, "resume at chapter 3");
  t.shell.pump();
}

// A 636 s session ended with a note while no file can grow: nothing of the end is written.
inline void end_with_nothing_written(testing::TestApp& t) {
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

}  // namespace quellmark::testing
