// Runs one ten-minute session on the project "Thesis" of $HOME's settings and ends it with a
// note, on a clock that starts at 1,750,000,000; with "--pause" it writes each step of the end
// to stdout as a line and waits for one byte on stdin before going on, so that the test can
// kill it right there. Signed in when the environment and $HOME say so; no sync pass runs, so
// the queue keeps what the end queued.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "app/app.hpp"
#include "config/config_file.hpp"
#include "focus/end_records.hpp"
#include "focus/session.hpp"
#include "harness/controlled_clock.hpp"
#include "platform/http.hpp"
#include "platform/processes.hpp"
#include "platform/simulated_desktop.hpp"
#include "records/step_pause.hpp"
#include "webview/headless_shell.hpp"

int main(int argc, char** argv) {
  using namespace quellmark;
  if (argc > 1 && std::strcmp(argv[1], "--pause") == 0) set_end_observer(testing::pause_at_step);
  HeadlessShell shell;  // this thread is its main thread
  SimulatedDesktop desktop;
  desktop.add_app(10, "Finder", "/System/Library/CoreServices/Finder.app");
  desktop.add_app(11, "Slack", "/Applications/Slack.app");
  desktop.set_dock_autohide_state(false);
  testing::ControlledClock clock(1'750'000'000);
  CurlHttp http;
  RecordingProcesses processes(&desktop);
  App app(shell, desktop, clock, http, processes);
  app.account.pass_running = true;

  begin_session(app, load_config().projects.at(0), Mode::building, std::nullopt);
  shell.pump();
  clock.advance(std::chrono::minutes(10));
  {
    std::lock_guard lock(app.state.mu);
    if (app.state.session) app.state.session->segment_focused = 600;
  }
  finish_session(app, std::string("resume at chapter 3"));
  std::printf("done\n");
  std::fflush(stdout);
  std::_Exit(0);
}
