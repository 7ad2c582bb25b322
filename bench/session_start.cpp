// A session start on the simulated desktop (no injected latency) with 30 running
// applications: from the `start_session` command to the last hide and the `session` event
// (the start thread's whole run). Goal: 50 ms or less.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "app/app.hpp"
#include "app/tray.hpp"
#include "config/config_file.hpp"
#include "focus/session.hpp"
#include "focus/session_commands.hpp"
#include "platform/clock.hpp"
#include "platform/fake_clock.hpp"
#include "platform/http.hpp"
#include "platform/processes.hpp"
#include "platform/simulated_desktop.hpp"
#include "records/temp_home.hpp"
#include "webview/context.hpp"
#include "webview/headless_shell.hpp"

namespace quellmark {
namespace {

void BM_SessionStart30Apps(benchmark::State& state) {
  testing::TempHome home;
  HeadlessShell shell;
  SimulatedDesktop desktop;
  FakeClock clock;
  CurlHttp http;
  RecordingProcesses processes{&desktop};
  App app{shell, desktop, clock, http, processes};
  const AppContext context = build_context();
  shell.start(context);

  for (int i = 0; i < 30; ++i) {
    const std::string name = "App" + std::to_string(i);
    desktop.add_app(100 + i, name, "/Applications/" + name + ".app");
  }
  Config config = default_config();
  AppRef editor;
  editor.name = "App0";
  editor.key = "App0";
  config.desk.roles.editor = {editor};
  Project p;
  p.name = "Thesis";
  p.folder = "/home/u/thesis";
  config.projects = {p};
  config.blocks_seeded = true;
  (void)write_config(config);

  for (auto _ : state) {
    const std::size_t events = shell.events_of("main").size();
    (void)start_session(app, "Thesis", Mode::building);
    // Done when the start thread has emitted `session` and let go of the start.
    while (shell.events_of("main").size() == events || app.start_in_progress.load())
      std::this_thread::yield();

    state.PauseTiming();
    finish_session(app);  // on the main thread: the restore runs here
    shell.pump();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SessionStart30Apps)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace quellmark
