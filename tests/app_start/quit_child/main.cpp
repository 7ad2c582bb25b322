// The application as `run` assembles it (the setup steps and hooks, the headless shell in the
// GTK shell's place, the simulated desktop with Slack to hide), told to quit while a session
// start is at a chosen step:
//
//   quit_child STEP tray|signal [--hand-over]
//
// With $HOME's data folder, it starts a session on Thesis (building) and then a second one
// (planning), which ends the first: by the page's start_session, or, with --hand-over, as the
// later launch "quellmark --start Thesis planning" hands it over (the child then holds the
// single instance, and writes "ready" when that launch may come). From the second start on,
// it writes each step of that start and of the way out as a line and waits for one byte
// before going on (see step_pause.hpp); at STEP it first asks to quit, through the tray's
// Quit item or with SIGTERM. When the loop has ended it writes "exited CODE", "hidden PIDS"
// (the applications the desktop has hidden) and "dock 0|1" (the Dock's auto-hide), and ends
// at once, as the program does.
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "app/app.hpp"
#include "app/run.hpp"
#include "config/config_file.hpp"
#include "focus/session.hpp"
#include "focus/session_commands.hpp"
#include "harness/controlled_clock.hpp"
#include "platform/http.hpp"
#include "platform/processes.hpp"
#include "platform/simulated_desktop.hpp"
#include "records/desk.hpp"
#include "records/step_pause.hpp"
#include "webview/context.hpp"
#include "webview/headless_shell.hpp"
#include "webview/single_instance.hpp"

namespace {

using namespace quellmark;

std::string g_quit_at;
bool g_by_tray = false;
HeadlessShell* g_shell = nullptr;
std::atomic<bool> g_armed{false};
std::atomic<bool> g_quit_asked{false};

void observe(std::string_view step) {
  if (!g_armed.load()) return;
  if (step == g_quit_at && !g_quit_asked.exchange(true)) {
    if (g_by_tray) {
      g_shell->activate_tray("quit");
    } else {
      ::kill(::getpid(), SIGTERM);
    }
  }
  testing::pause_at_step(step);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  g_quit_at = argv[1];
  g_by_tray = std::strcmp(argv[2], "tray") == 0;
  const bool hand_over = argc > 3 && std::strcmp(argv[3], "--hand-over") == 0;

  // SIGTERM is taken by one thread that asks the loop to end, as the harness does (the GTK
  // shell asks it from its loop).
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  HeadlessShell shell;  // this thread is its main thread
  g_shell = &shell;
  SimulatedDesktop desktop;
  testing::add_desk_apps(desktop);
  testing::ControlledClock clock(1'750'000'000);
  CurlHttp http;
  RecordingProcesses processes(&desktop);
  App app(shell, desktop, clock, http, processes);
  if (!write_config(testing::desk_config())) return 2;
  set_session_observer(observe);

  std::thread([&shell, stop] {
    int signal = 0;
    sigwait(&stop, &signal);
    shell.request_exit(0);
  }).detach();

  SetupSteps steps = default_setup_steps();
  steps.watch_loop = nullptr;
  steps.watchdog = nullptr;
  steps.sync_loop = nullptr;
  steps.check_for_update = nullptr;

  std::unique_ptr<SingleInstance> instance;
  if (hand_over) {
    auto acquired = SingleInstance::acquire(data_dir(), {{"quellmark"}, "/"}, [&](SecondLaunch launch) {
      return act_on_handed_over_launch(app, launch, steps);
    });
    if (!acquired.instance) return 2;
    instance = std::move(acquired.instance);
  }

  // Once start-up is over, on a thread of its own: the first session, then the second start.
  auto scenario = [&] {
    begin_session(app, load_config().projects.at(0), Mode::building, std::nullopt);
    clock.advance(std::chrono::minutes(10));
    g_armed = true;
    if (hand_over) {
      testing::pause_at_step("ready");
    } else {
      (void)start_session(app, "Thesis", Mode::planning);
    }
  };
  ShellHooks hooks = app_hooks(app, {"quellmark", "--background"}, steps);
  auto after_setup = [scenario] { std::thread(scenario).detach(); };
  if (instance) {
    hooks = single_instance_hooks(std::move(hooks), *instance, after_setup);
  } else {
    hooks.setup = [setup = std::move(hooks.setup), after_setup] {
      Status done = setup();
      if (done) after_setup();
      return done;
    };
  }
  shell.set_hooks(std::move(hooks));

  const int code = exit_status(app, shell.run(build_context()));
  std::string hidden;
  for (Pid pid : {10, 11, 12, 13}) {
    if (desktop.is_hidden(pid)) hidden += (hidden.empty() ? "" : ",") + std::to_string(pid);
  }
  std::printf("exited %d\nhidden %s\ndock %d\n", code, hidden.c_str(), desktop.dock_autohide() ? 1 : 0);
  std::fflush(stdout);
  std::_Exit(code);
}
