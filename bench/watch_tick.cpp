// One watch step runs every half second for the life of the process, so a step where
// nothing happens must cost about what reading the settings costs (it reads them once).
// Goal: a step during a session with 30 running applications, 500 filed sites and 20
// projects costs at most 1.5 times one load_config of the same settings.
//   build/bench/bench_watch_tick
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "app/app.hpp"
#include "config/config_file.hpp"
#include "config/session_log.hpp"
#include "focus/watch.hpp"
#include "platform/fake_clock.hpp"
#include "platform/http.hpp"
#include "platform/processes.hpp"
#include "platform/simulated_desktop.hpp"
#include "records/temp_home.hpp"
#include "webview/headless_shell.hpp"

namespace quellmark {
namespace {

constexpr Pid kBrowser = 1000;

Config bench_config() {
  Config c;
  c.desk.roles.editor = {{"Code", "Visual Studio Code", "/Applications/Visual Studio Code.app"}};
  c.desk.roles.browser = {{"Google Chrome", "Google Chrome", "/Applications/Google Chrome.app"}};
  c.desk.roles.notes = {{"Notes", "Notes", ""}};
  c.desk.always_allowed = {{"Music", "Music", ""}, {"Calendar", "Calendar", ""}};
  for (int i = 0; i < 20; ++i) {
    Project p;
    p.name = "Project number " + std::to_string(i);
    p.folder = "/Users/me/work/project-" + std::to_string(i);
    p.keywords = {"alpha", "beta"};
    p.url = "https://example.org/p/" + std::to_string(i);
    p.daily_minutes = 600;
    c.projects.push_back(std::move(p));
  }
  for (int i = 0; i < 500; ++i)
    c.watch.sites["site-" + std::to_string(i) + ".example.com"] = static_cast<Category>(i % 9);
  c.watch.enabled = true;
  c.blocks_seeded = true;
  c.start_prompts = false;
  return c;
}

class WatchBench : public benchmark::Fixture {
 public:
  void SetUp(const benchmark::State&) override {
    home_.emplace();
    config_ = bench_config();
    if (!write_config(config_).ok()) std::abort();
    desktop_.emplace();
    for (int i = 0; i < 29; ++i)
      desktop_->add_app(100 + i, "App " + std::to_string(i),
                        "/Applications/App " + std::to_string(i) + ".app");
    desktop_->add_app(kBrowser, "Google Chrome", "/Applications/Google Chrome.app");
    auto tab = desktop_->add_window(kBrowser, "Pull requests - GitHub");
    desktop_->add_address_field(tab, "https://github.com/pulls", 5);
    desktop_->set_front(kBrowser);
    processes_.emplace(&*desktop_);
    app_.emplace(shell_, *desktop_, clock_, http_, *processes_);
  }
  void TearDown(const benchmark::State&) override {
    app_.reset();
    processes_.reset();
    desktop_.reset();
    home_.reset();
  }

  // A planning session on a project without match words: the browser tab is classified on
  // every step (the costliest road through the step).
  void start_session() {
    Session s;
    s.project.name = "Reading";
    s.mode = Mode::planning;
    s.day = today_key(clock_);
    s.origin = s.segment_start = clock_.now_secs();
    s.last_tick = clock_.uptime();
    std::lock_guard lock(app_->state.mu);
    app_->state.session = std::move(s);
    app_->session_active = true;
  }

 protected:
  std::optional<testing::TempHome> home_;
  Config config_;
  HeadlessShell shell_;
  FakeClock clock_;
  CurlHttp http_;
  std::optional<SimulatedDesktop> desktop_;
  std::optional<RecordingProcesses> processes_;
  std::optional<App> app_;
};

BENCHMARK_F(WatchBench, LoadConfig)(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(load_config());
}

BENCHMARK_F(WatchBench, SessionStep)(benchmark::State& state) {
  start_session();
  watch_tick(*app_);  // the address lookup, made once for this tab
  for (auto _ : state) {
    clock_.advance(std::chrono::milliseconds(500));
    watch_tick(*app_);
  }
  shell_.pump();
}

BENCHMARK_F(WatchBench, StepWithoutSession)(benchmark::State& state) {
  watch_tick(*app_);
  for (auto _ : state) {
    clock_.advance(std::chrono::milliseconds(500));
    watch_tick(*app_);
  }
  shell_.pump();
}

}  // namespace
}  // namespace quellmark
