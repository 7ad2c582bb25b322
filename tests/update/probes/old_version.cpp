// The application before an update, on the headless shell: it holds the single instance,
// runs the update check from start-up against the given manifest, and, when the check asks
// for a restart, leaves through the exit path into the installed file.
//   update_probe DATA_DIR RECORD_FILE INSTALL_PATH ENDPOINT PUBKEY CA_FILE [SESSION]
// It takes the instance of DATA_DIR as the program does, where the program's own rule puts it.
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/run.hpp"
#include "app/update.hpp"
#include "platform/clock.hpp"
#include "platform/http.hpp"
#include "platform/processes.hpp"
#include "platform/simulated_desktop.hpp"
#include "webview/context.hpp"
#include "webview/headless_shell.hpp"
#include "webview/single_instance.hpp"

using namespace quellmark;

int main(int argc, char** argv) {
  if (argc < 7) return 2;
  std::vector<std::string> args(argv, argv + argc);
  const std::string record_path = args[2];
  auto record = [&](const std::string& line) { std::ofstream(record_path, std::ios::app) << line << "\n"; };

  auto acquired = SingleInstance::acquire(args[1], {args, "/"}, [](SecondLaunch) {});
  if (acquired.outcome != SingleInstance::Outcome::Primary) {
    record("old version: not the running instance");
    return 3;
  }

  HeadlessShell shell;
  SimulatedDesktop desktop;
  SystemClock clock;
  CurlHttp http(CurlTestRouting{args[6], {}, {}, {}});
  RecordingProcesses processes(&desktop);
  App app(shell, desktop, clock, http, processes);
  app.executable_path = args[3];
  if (argc > 7) app.start_in_progress = true;  // a session start is under way

  UpdaterSettings settings;
  settings.endpoints = {args[4]};
  settings.pubkey = args[5];
  SetupSteps steps;
  steps.check_for_update = [&](App& a) {
    run_update_check(a, settings, "0.3.0", a.executable_path);
    // Without a restart the probe has nothing left to do.
    if (!shell.restart_requested()) shell.request_exit(0);
  };
  steps.finish_session_for_exit = [&](App&) { record("exit hook ran"); };
  shell.set_hooks(app_hooks(app, args, steps));
  const int code = shell.run(build_context());
  record("loop ended with " + std::to_string(code));
  restart_if_requested(shell.restart_requested(), acquired.instance, args[3], args);
  record("old version ends");
  std::cout.flush();
  std::_Exit(code);
}
