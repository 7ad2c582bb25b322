// The application handle: everything a function needs of the outside world and of the
// process-wide state. `run()` builds the real pieces; a test builds an App from the
// headless shell, the simulated desktop, a fake clock and a temporary HOME.
//
// Members are added by the areas that own them (session state, watch state, card and
// banner slots, account state ...). Keep each addition small and documented here.
#pragma once

namespace quellmark {

class Shell;      // src/webview/shell.hpp
class Desktop;    // src/platform/desktop.hpp
class Clock;      // src/platform/clock.hpp
class Http;       // src/platform/http.hpp
class Processes;  // src/platform/processes.hpp

struct App {
  App(Shell& s, Desktop& d, Clock& c, Http& h, Processes& p)
      : shell(s), desktop(d), clock(c), http(h), processes(p) {}
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  Shell& shell;
  Desktop& desktop;
  Clock& clock;
  Http& http;
  Processes& processes;
};

}  // namespace quellmark
