// Flushes the queue of $HOME's data folder to the configured back-end, with a partner cached
// so that nudges go out. With "--pause" it writes each flush step to stdout as a line and
// waits for one byte on stdin before going on, so that the test can kill it right there.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "account/queue.hpp"
#include "account/store.hpp"
#include "app/app.hpp"
#include "platform/clock.hpp"
#include "platform/http.hpp"
#include "platform/processes.hpp"
#include "platform/simulated_desktop.hpp"
#include "records/step_pause.hpp"
#include "webview/headless_shell.hpp"

int main(int argc, char** argv) {
  using namespace quellmark;
  if (argc > 1 && std::strcmp(argv[1], "--pause") == 0) set_flush_observer(testing::pause_at_step);
  HeadlessShell shell;
  SimulatedDesktop desktop;
  SystemClock clock;
  CurlHttp http;
  RecordingProcesses processes(&desktop);
  App app(shell, desktop, clock, http, processes);
  with_account(app, [](AccountState& s) { s.partner = nlohmann::json{{"id", "partner-1"}}; });
  flush_queue(app, "tok");
  std::printf("done\n");
  std::fflush(stdout);
  std::_Exit(0);
}
