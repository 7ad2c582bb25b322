// A quit while a session start is under way, in a process of its own (quit_child): whichever
// step the start has reached when the tray's Quit or SIGTERM comes, the process ends only once
// that start's session is ended as a running one is (logged, its record gone, the desktop given
// back), and a later launch that handed the start over is told it was acted on.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/files.hpp"
#include "config/session_log.hpp"
#include "focus/safety.hpp"
#include "records/paused_child.hpp"
#include "records/read_log.hpp"
#include "records/temp_home.hpp"
#include "webview/single_instance.hpp"

namespace quellmark {
namespace {

// What the child showed of itself, and of the launch that handed its start over.
struct ChildRun {
  bool way_out_waited = false;  // the way out waited for the start it found under way
  std::optional<int> status;    // the child's exit status
  std::string exited, hidden = "?", dock = "?";
  std::optional<SingleInstance::Acquired> launch;
};

// Runs the child to its end: the start held at `step` once the quit is asked, until the way out
// waits for it.
ChildRun quit_during_start(const std::string& step, const std::string& by, bool hand_over) {
  std::vector<std::string> args{step, by};
  if (hand_over) args.emplace_back("--hand-over");
  auto child = testing::PausedChild::start(QUIT_CHILD, args);
  // Read as it comes, so that what the child wrote is never kept back in the stream's buffer.
  std::setvbuf(child.from, nullptr, _IONBF, 0);
  ChildRun run;
  std::thread launcher;
  bool held = false;
  for (;;) {
    pollfd out{::fileno(child.from), POLLIN, 0};
    if (held && ::poll(&out, 1, 10'000) == 0) {
      // The way out does not wait for the start: let the start go, or the child never ends.
      child.go();
      held = false;
    }
    const std::string line = child.line();
    if (line.empty()) break;
    if (line == "ready") {
      launcher = std::thread([&run] {
        run.launch =
            SingleInstance::acquire(data_dir(), {{"quellmark", "--start", "Thesis", "planning"}, "/"},
                                    [](SecondLaunch) { ADD_FAILURE() << "a second instance"; });
      });
      child.go();
    } else if (line == step && !run.way_out_waited) {
      held = true;  // the quit is on its way
    } else if (line == "way out waits") {
      run.way_out_waited = true;
      child.go();
      if (held) child.go();
    } else if (line.starts_with("exited ")) {
      run.exited = line.substr(7);
    } else if (line.starts_with("hidden ")) {
      run.hidden = line.substr(7);
    } else if (line.starts_with("dock ")) {
      run.dock = line.substr(5);
    } else {
      child.go();
    }
  }
  const int status = child.finish(false);
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  if (launcher.joinable()) launcher.join();
  return run;
}

TEST(Quit, AQuitDuringAStartEndsItsSessionBeforeTheProcessEnds) {
  // A child already gone must fail the test, not end it.
  ::signal(SIGPIPE, SIG_IGN);
  struct Case {
    const char* step;  // where the start is when the quit comes
    const char* by;
    bool hand_over;
  } cases[] = {
      // Before the start has ended the session it replaces, which the quit then ends first.
      {"turn", "tray", false},
      {"turn", "signal", false},
      // That session taken out, its desktop not yet given back.
      {"taken", "tray", false},
      {"taken", "signal", false},
      // The start's record written, nothing hidden yet; then all hidden; then the session stored.
      {"recorded", "tray", false},
      {"recorded", "signal", false},
      {"hidden", "tray", false},
      {"hidden", "signal", false},
      {"stored", "tray", false},
      {"stored", "signal", false},
      // Handed over by "quellmark --start Thesis planning".
      {"turn", "signal", true},
      {"hidden", "signal", true},
      {"stored", "tray", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.step) + " by " + c.by + (c.hand_over ? ", handed over" : ""));
    testing::TempHome home;
    const ChildRun run = quit_during_start(c.step, c.by, c.hand_over);
    EXPECT_TRUE(run.way_out_waited) << "the process went on its way out without the start under way";
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.exited, "0");
    const std::vector<Entry> log = load_log();
    std::vector<std::pair<Mode, bool>> logged;  // mode, whether it has an end
    for (const Entry& e : log) logged.emplace_back(e.mode, e.end.has_value());
    EXPECT_EQ(logged, (std::vector<std::pair<Mode, bool>>{{Mode::building, true}, {Mode::planning, true}}))
        << "the session the start replaced, then its own";
    EXPECT_FALSE(std::filesystem::exists(session_path())) << "a crash record is left for the next launch";
    EXPECT_EQ(run.hidden, "") << "applications left hidden";
    EXPECT_EQ(run.dock, "0") << "the Dock left auto-hiding";
    if (c.hand_over) {
      ASSERT_TRUE(run.launch.has_value());
      EXPECT_EQ(run.launch->outcome, SingleInstance::Outcome::Forwarded) << run.launch->error;
      EXPECT_FALSE(run.launch->it_ended);
    }
  }
}

}  // namespace
}  // namespace quellmark
