/*
 * Creates the watch record on first use and wraps the watch lock, so every access to the record
 * goes through `WatchLock`. Also stores the absence notice under its own lock.
 */
#include "focus/watch_state.hpp"

#include "app/app.hpp"
#include "config/session_log.hpp"

namespace quellmark {

WatchData& load_distractions(App& app, std::unique_lock<std::mutex>& held) {
  (void)held;  // proof that the caller holds the watch lock
  auto& data = app.watch.data;
  if (!data) {
    WatchData fresh;
    fresh.day = today_key(app.clock);
    fresh.label_secs = load_distractions(fresh.day);
    fresh.created_at = app.clock.uptime();
    data = std::move(fresh);
  }
  return *data;
}

WatchLock::WatchLock(App& app) : app_(app), lock_(app.watch.mu) {
  data_ = &load_distractions(app_, lock_);
}

void WatchLock::unlock() {
  if (lock_.owns_lock()) lock_.unlock();
}

// The record pointer is fetched again after the lock is retaken. When the lock is still held, this
// only refreshes the pointer.
WatchData& WatchLock::relock() {
  if (!lock_.owns_lock()) lock_.lock();
  data_ = &load_distractions(app_, lock_);
  return *data_;
}

void set_pending_banner(App& app, std::string text) {
  std::lock_guard lock(app.pending_banner.mu);
  app.pending_banner.text = std::move(text);
}

}  // namespace quellmark
