// An App made of the stand-ins, for tests that drive the core directly: the headless shell
// (with the declared windows and the tray made by setup), the simulated desktop, a
// controlled clock, a recording process runner and a temporary HOME.
#pragma once

#include <string>

#include "app/app.hpp"
#include "app/commands.hpp"
#include "app/tray.hpp"
#include "harness/controlled_clock.hpp"
#include "platform/http.hpp"
#include "platform/processes.hpp"
#include "platform/simulated_desktop.hpp"
#include "records/temp_home.hpp"
#include "webview/context.hpp"
#include "webview/headless_shell.hpp"

namespace quellmark::testing {

struct TestApp {
  TempHome home;
  HeadlessShell shell;
  SimulatedDesktop desktop;
  ControlledClock clock;
  CurlHttp http;
  RecordingProcesses processes{&desktop};
  App app{shell, desktop, clock, http, processes};
  AppContext context = build_context();

  // Builds the declared windows and the tray, and routes page calls to the dispatcher.
  // The test thread is the main thread.
  explicit TestApp(bool start = true) {
    ShellHooks hooks;
    hooks.on_command = [this](Call call) { invoke_handler_shim(app, std::move(call)); };
    hooks.setup = [this] { return create_tray_icon(app); };
    hooks.on_tray_menu = [this](const std::string& id) { on_tray_menu(app, id); };
    shell.set_hooks(std::move(hooks));
    if (start) shell.start(context);
  }
  ~TestApp() {
    // Let the banner timers run out before the clock they sleep on goes away, those started
    // but not asleep yet included.
    clock.run_out(app.banner_generation.load());
    // A sync pass started after a start or an end would otherwise go on with this app, and its
    // home, gone: into the next test's app, or into the real home.
    app.account.passes.wait_idle();
    shell.wait_async_idle();
  }

  HeadlessShell::Answer call(const std::string& command, nlohmann::json args = nlohmann::json::object(),
                             const std::string& label = "main") {
    return shell.call(label, command, std::move(args));
  }
};

}  // namespace quellmark::testing
