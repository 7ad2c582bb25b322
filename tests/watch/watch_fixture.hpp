// An App for the watch's tests: the headless shell (started, the test thread is its main
// thread), the simulated desktop, a controlled clock, a scripted HTTP client and a
// temporary HOME; plus a desktop wrapper that counts Accessibility calls.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/banner.hpp"
#include "app/card.hpp"
#include "app/commands.hpp"
#include "app/tray.hpp"
#include "config/config_file.hpp"
#include "focus/sites.hpp"
#include "focus/watch.hpp"
#include "harness/controlled_clock.hpp"
#include "platform/http.hpp"
#include "platform/processes.hpp"
#include "platform/simulated_desktop.hpp"
#include "records/temp_home.hpp"
#include "webview/context.hpp"
#include "webview/headless_shell.hpp"

namespace quellmark::testing {

// Answers every request with `answer` (a 200 with an empty page until a test sets one) and
// keeps the requests.
class ScriptedHttp final : public Http {
 public:
  HttpResponse request(const HttpRequest& req) override {
    std::function<HttpResponse(const HttpRequest&)> answer;
    {
      std::lock_guard lock(mu_);
      requests_.push_back(req);
      answer = answer_;
    }
    if (answer) return answer(req);
    HttpResponse r;
    r.status = 200;
    return r;
  }
  void answer(std::function<HttpResponse(const HttpRequest&)> fn) {
    std::lock_guard lock(mu_);
    answer_ = std::move(fn);
  }
  void answer_page(long status, std::string body) {
    answer([status, body](const HttpRequest&) {
      HttpResponse r;
      r.status = status;
      r.body = body;
      return r;
    });
  }
  std::vector<HttpRequest> requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<HttpRequest> requests_;
  std::function<HttpResponse(const HttpRequest&)> answer_;
};

// Forwards to the simulated desktop and counts the Accessibility calls made through it.
class CountingDesktop final : public Desktop {
 public:
  explicit CountingDesktop(SimulatedDesktop& sim) : sim_(sim) {}
  int ax_calls() const { return calls_; }
  void reset() { calls_ = 0; }

  Pid own_pid() const override { return sim_.own_pid(); }
  std::vector<RunningApplication> running_applications() override { return sim_.running_applications(); }
  std::optional<RunningApplication> frontmost_application() override { return sim_.frontmost_application(); }
  std::optional<RunningApplication> application_with_pid(Pid pid) override {
    return sim_.application_with_pid(pid);
  }
  bool hide(Pid pid) override { return sim_.hide(pid); }
  bool unhide(Pid pid) override { return sim_.unhide(pid); }
  void set_accessory_policy() override { sim_.set_accessory_policy(); }
  bool ax_is_trusted(bool prompt) override { return sim_.ax_is_trusted(prompt); }
  AxElement ax_application(Pid pid) override {
    ++calls_;
    return sim_.ax_application(pid);
  }
  AxStatus ax_set_messaging_timeout(const AxElement& e, double s) override {
    ++calls_;
    return sim_.ax_set_messaging_timeout(e, s);
  }
  AxResult ax_copy_attribute(const AxElement& e, std::string_view a) override {
    ++calls_;
    return sim_.ax_copy_attribute(e, a);
  }
  AxStatus ax_set_bool_attribute(const AxElement& e, std::string_view a, bool v) override {
    ++calls_;
    return sim_.ax_set_bool_attribute(e, a, v);
  }
  std::optional<bool> dock_get_autohide() override { return sim_.dock_get_autohide(); }
  bool dock_set_autohide(bool v) override { return sim_.dock_set_autohide(v); }
  double idle_seconds() override { return sim_.idle_seconds(); }
  std::string filesystem_root() override { return sim_.filesystem_root(); }

 private:
  SimulatedDesktop& sim_;
  std::atomic<int> calls_{0};
};

struct WatchApp {
  TempHome home;
  HeadlessShell shell;
  SimulatedDesktop sim;
  CountingDesktop desktop{sim};
  ControlledClock clock;
  ScriptedHttp http;
  RecordingProcesses processes{&sim};
  App app{shell, desktop, clock, http, processes};
  AppContext context = build_context();

  explicit WatchApp(std::int64_t wall_secs = 1'750'000'000) : clock(wall_secs) {
    sim.set_own_pid(4242);
    ShellHooks hooks;
    hooks.on_command = [this](Call call) { invoke_handler_shim(app, std::move(call)); };
    hooks.setup = [this] { return create_tray_icon(app); };
    shell.set_hooks(std::move(hooks));
    shell.start(context);
  }
  ~WatchApp() {
    wait_site_checks(app);
    // Every banner started one timer: each must have slept and ended before the clock
    // it sleeps on goes away.
    clock.run_out(app.banner_generation.load());
    // A sync pass started after a start or an end would otherwise go on with this app, and its
    // home, gone: into the next test's app, or into the real home.
    app.account.passes.wait_idle();
    shell.wait_async_idle();
  }

  void config(const std::string& text) { home.put("config.json", text); }

  // One watch step, then what it posted to the main thread.
  void tick() {
    watch_tick(app);
    shell.pump();
  }
  // Moves the clock (banner timers run out meanwhile), then runs one step.
  void after(double secs) {
    clock.advance_secs(secs);
    shell.pump();
    tick();
  }
};

}  // namespace quellmark::testing
