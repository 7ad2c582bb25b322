// The application handle: everything a function needs of the outside world and of the
// process-wide state. `run()` builds the real pieces; a test builds an App from the
// headless shell, the simulated desktop, a fake clock and a temporary HOME.
//
// Members are added by the areas that own them (session state, watch state, card and
// banner slots, account state ...). Keep each addition small and documented here.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "account/state.hpp"
#include "base/threads.hpp"
#include "focus/end_records.hpp"
#include "focus/notices.hpp"
#include "focus/sites.hpp"
#include "focus/state.hpp"
#include "focus/watch_state.hpp"
#include "plan/block_actions.hpp"

namespace quellmark {

class Shell;      // src/webview/shell.hpp
class Desktop;    // src/platform/desktop.hpp
class Clock;      // src/platform/clock.hpp
class Http;       // src/platform/http.hpp
class Processes;  // src/platform/processes.hpp

struct App;

// The shell's companions that the engine drives: the tray, the session windows, the card
// and the banner. The engine sits a floor below the shell and may include of it only this
// header, so it reaches them through these pointers, posted to the main thread by
// focus/companions.hpp. Every App is built with them filled (default_companions), so they
// are never null.
struct Companions {
  void (*refresh_tray)(App&) = nullptr;
  void (*apply_tray_text)(App&, const std::optional<std::string>&) = nullptr;
  void (*arrange_session_windows)(App&, bool floating_timer, OtherScreens others) = nullptr;
  void (*hide_overlays)(App&) = nullptr;
  void (*present_card)(App&, const Card&) = nullptr;
  void (*hide_card_window)(App&) = nullptr;
  void (*show_banner_window)(App&, const std::string&) = nullptr;
  void (*hide_banner_window)(App&) = nullptr;
};
Companions default_companions();

struct App {
  App(Shell& s, Desktop& d, Clock& c, Http& h, Processes& p)
      : shell(s), desktop(d), clock(c), http(h), processes(p), companions(default_companions()) {}
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  Shell& shell;
  Desktop& desktop;
  Clock& clock;
  Http& http;
  Processes& processes;
  Companions companions;

  // The running session (locked first whenever several locks are held).
  State state;
  // The ends of this run that the disk could not wholly take yet (their own lock, after
  // `state`'s).
  KeptEnds kept_ends;
  // The way out could not write everything the running app kept, and said what is lost:
  // the process's exit status says it failed.
  std::atomic<bool> way_out_lost{false};
  // True while one session start runs: starts never overlap. Changed only under
  // `state.mu`, so that an end finding no session knows whether a start will make one.
  std::atomic<bool> start_in_progress{false};
  // True while a session is stored in `state`; the watchdog reads it without the lock.
  std::atomic<bool> session_active{false};
  // Makes the thread a session start runs on; false when it cannot be made (a test puts in
  // one that fails).
  std::function<bool(std::function<void()>)> spawn_thread = spawn_detached;

  // The card now up in the `card` window.
  CardSlot card_slot;
  // The last banner's text, and the count of banners shown (the newest timer hides it).
  BannerSlot banner_slot;
  std::atomic<std::uint64_t> banner_generation{0};

  // This program's file, resolved at start-up: the update replaces it and the restart
  // starts it. Empty when unknown (then no update is installed).
  std::string executable_path;

  // Uptime seconds of the watchdog's last heartbeat (the uptime clock stands still while the
  // machine sleeps, so a closed lid is no hang); start-up gives it its first value before
  // the watchdog thread starts.
  std::atomic<std::int64_t> heartbeat_secs{0};

  // Today's block prompts: which blocks were handled or put off.
  PromptSlot prompted_blocks;

  // The tray title the watch step sent last (emptied when a session ends or pauses).
  struct LastTrayText {
    std::mutex mu;
    std::optional<std::string> text;
  } last_tray_text;

  // The distraction watch's state (the watch lock; taken under `state`, never around it).
  WatchState watch;
  // The notice of a session ended for absence, shown when the user is back.
  PendingBanner pending_banner;
  // The page check's verdicts per host and the hosts whose check is running.
  SiteCache site_cache;
  // The account side: the account state behind its lock, and what keeps token refreshes,
  // queue flushes and sync passes one at a time.
  AccountSide account;
};

}  // namespace quellmark
