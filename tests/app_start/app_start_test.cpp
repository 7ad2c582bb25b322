// Start-up on the headless shell: the order of the setup steps, the command line's effect on
// the main window, close-to-hide, re-open, exit and the second launch.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "app/app.hpp"
#include "app/cli.hpp"
#include "app/run.hpp"
#include "focus/session.hpp"
#include "platform/clock.hpp"
#include "platform/fake_clock.hpp"
#include "platform/http.hpp"
#include "platform/processes.hpp"
#include "platform/simulated_desktop.hpp"
#include "webview/context.hpp"
#include "webview/headless_shell.hpp"
#include "webview/single_instance.hpp"

namespace quellmark {
namespace {

namespace fs = std::filesystem;
using json = quellmark::PageJson;

class NoHttp final : public Http {
 public:
  HttpResponse request(const HttpRequest&) override { return HttpResponse{}; }
};

// One application on the headless shell with a temporary HOME, and a journal of the steps.
class Start : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qm-start-XXXXXX";
    home = ::mkdtemp(tmpl);
    ::setenv("HOME", home.c_str(), 1);
    steps = default_setup_steps();
    steps.launch_recovery = [this](App&) { note("recovery"); };
    auto tray = steps.create_tray;
    steps.create_tray = [this, tray](App& a) {
      note("tray");
      return tray(a);
    };
    steps.handle_cli_args = [this](App&, const std::vector<std::string>& args) {
      note("cli");
      // Stands in for the command line's own rules: the first "--start" or "--end" acts.
      return std::any_of(args.begin(), args.end(),
                         [](const std::string& a) { return a == "--start" || a == "--end"; });
    };
    steps.watch_loop = [this](App&) { note("watch_loop"); };
    steps.watchdog = [this](App& a) {
      note("watchdog heartbeat=" + std::to_string(a.heartbeat_secs.load()));
    };
    steps.sync_loop = [this](App&) { note("sync_loop"); };
    steps.check_for_update = [this](App&) { note("update"); };
    steps.finish_session = [this](App&) { note("finish_session"); };
    steps.finish_session_for_exit = [this](App&) { note("finish_session_for_exit"); };
    // The loops here return at once, so running them inline keeps the order visible.
    steps.spawn_thread = [](std::function<void()> body) {
      body();
      return true;
    };
  }
  void TearDown() override {
    shell.wait_async_idle();
    fs::remove_all(home);
  }

  void note(std::string what) {
    std::lock_guard lock(mutex);
    notes.push_back(std::move(what));
  }

  std::optional<int> start(std::vector<std::string> args) {
    shell.set_hooks(app_hooks(app, std::move(args), steps));
    auto code = shell.start(build_context());
    shell.wait_async_idle();
    shell.pump();
    return code;
  }

  bool main_up() {
    auto w = shell.window_state("main");
    return w && w->visible && !w->minimized && w->focused;
  }

  std::size_t index_of(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) - list.begin();
  }

  fs::path home;
  HeadlessShell shell;
  SimulatedDesktop desktop;
  FakeClock clock{1'765'700'000};
  NoHttp http;
  RecordingProcesses processes{&desktop};
  App app{shell, desktop, clock, http, processes};
  SetupSteps steps;
  std::mutex mutex;
  std::vector<std::string> notes;
};

TEST_F(Start, StepsRunInOrderAndTheHeartbeatIsSetBeforeTheWatchdog) {
  ASSERT_FALSE(start({"quellmark"}).has_value());
  EXPECT_EQ(notes, (std::vector<std::string>{"recovery", "tray", "cli", "watch_loop",
                                             "watchdog heartbeat=10000", "sync_loop", "update"}));
  auto ops = shell.ops();
  // The declared windows exist, hidden, before setup; the tray before the main window shows;
  // the shortcut after the threads.
  EXPECT_LT(index_of(ops, "create_window timer"), index_of(ops, "setup"));
  EXPECT_LT(index_of(ops, "create_tray main"), index_of(ops, "show main"));
  EXPECT_LT(index_of(ops, "show main"), index_of(ops, "unminimize main"));
  EXPECT_LT(index_of(ops, "unminimize main"), index_of(ops, "focus main"));
  EXPECT_LT(index_of(ops, "focus main"), index_of(ops, "register_shortcut"));
  EXPECT_EQ(shell.shortcut(), stop_shortcut());
  EXPECT_NE(desktop.snapshot().dump().find("accessory_policy"), std::string::npos);
  EXPECT_EQ(shell.thread_violations(), 0u);
}

TEST_F(Start, TheCommandLineDecidesWhetherTheMainWindowOpens) {
  struct Case {
    std::vector<std::string> args;
    bool shown;
  } cases[] = {
      {{"quellmark"}, true},
      {{"quellmark", "--background"}, false},
      {{"quellmark", "--Background"}, true},
      {{"quellmark", "--background=yes"}, true},
      {{"quellmark", "x", "--background"}, false},
      {{"quellmark", "--end"}, false},
      {{"quellmark", "--start"}, false},
      {{"quellmark", "--start", "Thesis", "bogus"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    HeadlessShell own;
    App a{own, desktop, clock, http, processes};
    own.set_hooks(app_hooks(a, c.args, steps));
    ASSERT_FALSE(own.start(build_context()).has_value());
    own.pump();
    auto main = own.window_state("main");
    ASSERT_TRUE(main.has_value());
    EXPECT_EQ(main->visible, c.shown);
    EXPECT_EQ(main->focused, c.shown);
    EXPECT_TRUE(own.has_tray());
    for (const char* other : {"banner", "card", "timer"})
      EXPECT_FALSE(own.window_state(other)->visible) << other;
    own.wait_async_idle();
  }
}

TEST_F(Start, ClosingAnyWindowHidesIt) {
  ASSERT_FALSE(start({"quellmark"}).has_value());
  shell.create_window(cover_window_spec("screen-0", {0, 0}, {1440, 900}));
  for (const char* label : {"main", "banner", "card", "timer", "screen-0"}) {
    SCOPED_TRACE(label);
    shell.show(label);
    EXPECT_TRUE(shell.request_close(label));
    auto state = shell.window_state(label);
    ASSERT_TRUE(state.has_value()) << "destroyed instead of hidden";
    EXPECT_FALSE(state->visible);
  }
  // Destroying a cover is no close request: it goes for good.
  EXPECT_TRUE(shell.destroy("screen-0"));
  EXPECT_FALSE(shell.has_window("screen-0"));
}

TEST_F(Start, ReopenBringsTheMinimizedMainWindowBack) {
  ASSERT_FALSE(start({"quellmark", "--background"}).has_value());
  EXPECT_FALSE(main_up());
  shell.show("main");
  shell.minimize("main");
  shell.reopen();
  shell.pump();
  EXPECT_TRUE(main_up());
}

TEST_F(Start, ShowMainWindowFromAnotherThreadRunsOnTheMainThread) {
  ASSERT_FALSE(start({"quellmark", "--background"}).has_value());
  std::thread([this] { show_main_window(app); }).join();
  EXPECT_FALSE(main_up());  // posted, not done behind the main thread's back
  shell.pump();
  EXPECT_TRUE(main_up());
  EXPECT_EQ(shell.thread_violations(), 0u);
}

TEST_F(Start, AnExitRequestEndsTheSessionFirst) {
  ASSERT_FALSE(start({"quellmark"}).has_value());
  notes.clear();
  std::thread([this] { shell.request_exit(0); }).join();
  shell.pump();
  EXPECT_EQ(notes, std::vector<std::string>{"finish_session_for_exit"});
  EXPECT_EQ(shell.exit_code(), 0);
}

TEST_F(Start, ATakenShortcutOnlyLeavesTheShortcutOut) {
  shell.set_shortcut_taken(true);
  ASSERT_FALSE(start({"quellmark"}).has_value());
  EXPECT_FALSE(shell.shortcut().has_value());
  EXPECT_TRUE(main_up());
  EXPECT_NE(std::find(notes.begin(), notes.end(), "update"), notes.end());
}

TEST_F(Start, TheStopShortcutsPressEndsTheSession) {
  ASSERT_FALSE(start({"quellmark"}).has_value());
  notes.clear();
  shell.fire_shortcut(KeyState::Released);
  shell.pump();
  EXPECT_TRUE(notes.empty());
  shell.fire_shortcut(KeyState::Pressed);
  shell.pump();
  EXPECT_EQ(notes, std::vector<std::string>{"finish_session"});
  notes.clear();
  Shortcut other = stop_shortcut();
  other.key = "f";
  on_stop_shortcut(app, other, KeyState::Pressed, steps.finish_session);
  EXPECT_TRUE(notes.empty());
}

TEST_F(Start, AFailedTrayStopsStartUp) {
  steps.create_tray = [](App&) -> Status { return Error{"The tray icon could not be decoded"}; };
  ::testing::internal::CaptureStderr();
  auto code = start({"quellmark"});
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 101);
  EXPECT_EQ(err, "Failed to setup app: The tray icon could not be decoded\n");
  EXPECT_FALSE(shell.window_state("main")->visible);
  EXPECT_EQ(std::find(notes.begin(), notes.end(), "watch_loop"), notes.end());
}

TEST_F(Start, AThreadThatCannotStartIsFatal) {
  steps.spawn_thread = [](std::function<void()>) { return false; };
  std::vector<std::string> fatal;
  steps.fatal = [&](const std::string& message) { fatal.push_back(message); };
  start({"quellmark"});
  EXPECT_EQ(fatal, std::vector<std::string>{"failed to spawn thread"});
}

// The session start of "--start" runs on a thread of its own. When that thread cannot be made,
// start-up stops as it does for a worker thread; handed over by a later launch, the start
// fails in the running instance alone, which goes on without bringing a window up.
TEST_F(Start, AStartThreadThatCannotBeMadeStopsStartUp) {
  steps.handle_cli_args = [this](App& a, const std::vector<std::string>& args) {
    note("cli");
    return handle_cli_args(a, args);
  };
  app.spawn_thread = [](std::function<void()>) { return false; };
  std::vector<std::string> fatal;
  steps.fatal = [&](const std::string& message) { fatal.push_back(message); };
  ::testing::internal::CaptureStderr();
  auto code = start({"quellmark", "--start", "Thesis", "building"});
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(fatal, std::vector<std::string>{"failed to spawn thread"});
  EXPECT_EQ(code, 101);
  EXPECT_EQ(err, "Failed to setup app: failed to spawn thread\n");
  EXPECT_EQ(index_of(notes, "watch_loop"), notes.size());
  EXPECT_FALSE(app.start_in_progress.load());
}

TEST_F(Start, AHandedOverStartThatCannotBeMadeLeavesTheRunningInstanceAsItWas) {
  steps.handle_cli_args = [](App& a, const std::vector<std::string>& args) {
    return handle_cli_args(a, args);
  };
  std::vector<std::string> fatal;
  steps.fatal = [&](const std::string& message) { fatal.push_back(message); };
  ASSERT_FALSE(start({"quellmark", "--background"}).has_value());
  app.spawn_thread = [](std::function<void()>) { return false; };
  std::thread([&] {
    on_second_instance(app, SecondLaunch{{"quellmark", "--start", "Thesis", "building"}, "/"}, steps);
  }).join();
  shell.pump();
  EXPECT_TRUE(fatal.empty());
  EXPECT_FALSE(main_up());
  EXPECT_FALSE(app.start_in_progress.load());
}

// A launch that handed a start over is told it was acted on only once the session runs: the
// start, on a thread of its own, is held a moment before it begins.
TEST_F(Start, AHandedOverStartIsActedOnOnceItsSessionRuns) {
  steps.handle_cli_args = [](App& a, const std::vector<std::string>& args) {
    return handle_cli_args(a, args);
  };
  ASSERT_FALSE(start({"quellmark", "--background"}).has_value());
  std::vector<std::thread> starts;
  app.spawn_thread = [&starts](std::function<void()> body) {
    starts.emplace_back([body = std::move(body)] {
      // Time enough for a launch told too soon to look before the session runs.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      body();
    });
    return true;
  };
  bool acted = false;
  bool running = false;
  std::thread([&] {
    acted = act_on_handed_over_launch(app, SecondLaunch{{"quellmark", "--start", "Thesis", "building"}, "/"},
                                      steps);
    running = status_snapshot(app).has_value();
  }).join();
  for (std::thread& t : starts) t.join();
  EXPECT_TRUE(acted);
  EXPECT_TRUE(running) << "the launch was told before the session ran";
}

// From the exit request on, nothing starts a session: a start handed over by a later launch
// is not acted on (the launch is told so), and the page's start fails; an end is acted on.
TEST_F(Start, OnTheWayOutNoStartBeginsAndAHandedOverOneIsNotActedOn) {
  steps.handle_cli_args = [](App& a, const std::vector<std::string>& args) {
    return handle_cli_args(a, args);
  };
  steps.finish_session_for_exit = default_setup_steps().finish_session_for_exit;
  ASSERT_FALSE(start({"quellmark", "--background"}).has_value());
  std::thread([this] { shell.request_exit(0); }).join();
  shell.pump();
  std::thread([this] {
    EXPECT_FALSE(
        on_second_instance(app, SecondLaunch{{"quellmark", "--start", "Thesis", "building"}, "/"}, steps));
    EXPECT_TRUE(on_second_instance(app, SecondLaunch{{"quellmark", "--end"}, "/"}, steps));
  }).join();
  const Status page = start_kind_session(app, Mode::building);
  EXPECT_FALSE(page);
  EXPECT_EQ(page.error_kind(), ErrorKind::quitting);
  EXPECT_FALSE(app.start_in_progress.load());
  EXPECT_FALSE(status_snapshot(app).has_value());
  EXPECT_FALSE(fs::exists(home / "Library" / "Application Support" / "Quellmark" / "session.json"));
}

TEST_F(Start, SecondLaunchActsOrBringsTheMainWindowForward) {
  ASSERT_FALSE(start({"quellmark", "--background"}).has_value());
  struct Case {
    std::vector<std::string> args;
    bool shown;
  } cases[] = {{{"quellmark"}, true}, {{"quellmark", "--background"}, true}, {{"quellmark", "--end"}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    shell.hide("main");
    // The single instance calls back on its listener thread.
    std::thread([&] { on_second_instance(app, SecondLaunch{c.args, "/"}, steps); }).join();
    shell.pump();
    EXPECT_EQ(main_up(), c.shown);
  }
}

TEST_F(Start, PagesReachTheCommandDispatcher) {
  ASSERT_FALSE(start({"quellmark", "--background"}).has_value());
  auto version = shell.call("screen-3", "version");
  EXPECT_TRUE(version.ok);
  EXPECT_EQ(version.value, json("0.3.0"));
  auto missing = shell.call("main", "Version");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.value, json("Command Version not found"));
}

}  // namespace
}  // namespace quellmark
