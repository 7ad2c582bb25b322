// The state the distraction watch keeps between ticks, and the notice left for a user who
// was away when their session ended.
//
// `WatchState` is one record behind one lock (the watch lock). It does not exist until the
// first `load_distractions` of the run creates it: with today's counts from
// distractions.json and everything else empty. From then on it lives until the process
// ends; only its label seconds are ever saved. Every user takes it through `WatchLock`,
// which holds the lock and creates the record on first use.
//
// Lock order: `State` may be held when the watch lock is taken (the session branch of the
// watch step), never the other way round. Under the watch lock only the card lock and the
// site cache's lock may be taken.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "config/distractions.hpp"
#include "platform/clock.hpp"
#include "platform/desktop.hpp"

namespace quellmark {

struct App;

// The last browser address lookup: the window it was made for and what it found.
struct AddressCacheEntry {
  Pid pid = 0;
  std::string title;
  std::optional<std::string> address;  // absent: the lookup found none
};

// The distracting item seen in front at the last counting tick. The element (null when
// the item had no window) is a retained reference owned here: it is released when the
// field is replaced or cleared, and handed over when it is taken out to minimize it.
struct CurrentWindow {
  AxElement window;
  Pid pid = 0;
};

struct WatchData {
  std::string day;                              // the local date the counts belong to
  LabelSecs label_secs;                         // distraction seconds of `day` per label
  std::map<std::string, double> unsorted_secs;  // seconds of `day` on hosts nothing classifies
  double since_nudge = 0;                       // counted since the last gentle banner or straight card
  std::optional<CurrentWindow> current_window;
  std::optional<std::string> current_host;   // host of the last distraction card (none: an app)
  std::optional<std::string> no_prompt_day;  // the day answered "not_today"
  std::optional<AddressCacheEntry> address_cache;
  Instant created_at{};
  std::optional<Instant> last_tick;  // previous tick of the branch without a session
  std::optional<Instant> last_saved;
  std::optional<Instant> snooze_until;
  std::optional<Instant> last_lock_banner;
  std::optional<Instant> last_start_prompt;
};

struct WatchState {
  std::mutex mu;
  std::optional<WatchData> data;
};

// The notice of a session that ended while nobody was there; shown when the user is back.
// Taken only while `State` is not held; the banner's lock may be taken under it.
struct PendingBanner {
  std::mutex mu;
  std::optional<std::string> text;
};

// Creates the watch record when it does not exist yet: `day` is today's key, `label_secs`
// today's counts from distractions.json, `created_at` now; otherwise does nothing. The
// caller holds the watch lock.
WatchData& load_distractions(App& app, std::unique_lock<std::mutex>& held);

// Holds the watch lock for a span and gives the record (created on first use).
// `unlock()` lets go early; `relock()` takes it again and gives the record anew.
class WatchLock {
 public:
  explicit WatchLock(App& app);
  WatchLock(const WatchLock&) = delete;
  WatchLock& operator=(const WatchLock&) = delete;

  WatchData& operator*() { return *data_; }
  WatchData* operator->() { return data_; }
  bool owns() const { return lock_.owns_lock(); }
  void unlock();
  WatchData& relock();

 private:
  App& app_;
  std::unique_lock<std::mutex> lock_;
  WatchData* data_ = nullptr;
};

// Stores the notice, replacing one that was never shown.
void set_pending_banner(App& app, std::string text);

}  // namespace quellmark
