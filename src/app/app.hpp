// The application handle: everything a function needs of the outside world and of the
// process-wide state. `run()` builds the real pieces; a test builds an App from the
// headless shell, the simulated desktop, a fake clock and a temporary HOME.
//
// Members are added by the areas that own them (session state, watch state, card and
// banner slots, account state ...). Keep each addition small and documented here.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "app/banner.hpp"
#include "app/card.hpp"
#include "focus/state.hpp"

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

  // The running session (locked first whenever several locks are held).
  State state;
  // True while one session start runs: starts never overlap.
  std::atomic<bool> start_in_progress{false};
  // True while a session is stored in `state`; the watchdog reads it without the lock.
  std::atomic<bool> session_active{false};

  // The card now up in the `card` window.
  CardSlot card_slot;
  // The last banner's text, and the count of banners shown (the newest timer hides it).
  BannerSlot banner_slot;
  std::atomic<std::uint64_t> banner_generation{0};

  // UNIX seconds of the watchdog's last heartbeat; start-up gives it its first value before
  // the watchdog thread starts.
  std::atomic<std::uint64_t> heartbeat_secs{0};

  // The tray title the watch step sent last (emptied when a session ends or pauses).
  struct LastTrayText {
    std::mutex mu;
    std::optional<std::string> text;
  } last_tray_text;
};

}  // namespace quellmark
