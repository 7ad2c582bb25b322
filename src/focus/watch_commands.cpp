/*
 * Turns the page's answers into changes of the shared watch record and builds the minute lists the
 * settings view shows. Each function reads or changes the record under a short `WatchLock` span,
 * and does the slower work (writing the settings, hiding the card, minimizing, telling the pages)
 * only after that lock is released. `sort_host` saves the settings first and drops the host's
 * unsorted seconds only once the save succeeded.
 */
#include "focus/watch_commands.hpp"

#include <chrono>
#include <cmath>
#include <optional>

#include "app/app.hpp"
#include "config/config_file.hpp"
#include "config/session_log.hpp"
#include "focus/companions.hpp"
#include "focus/desktop_control.hpp"
#include "focus/watch_state.hpp"
#include "webview/shell.hpp"

namespace quellmark {

namespace {

using namespace std::chrono_literals;

constexpr auto kSnooze = 300s;
constexpr auto kBreak = 1800s;
constexpr auto kLater = 1800s;  // the next start prompt comes half an hour after a "later"

}  // namespace

// Example: 89 seconds is 1.48 minutes, shown as 1; 90 seconds is 1.5, shown as 2.
std::uint64_t shown_minutes(double secs) {
  return whole_secs(std::round(secs / 60.0));  // std::round: halves away from zero
}

// Every action except "snooze" and "break" clears `snooze_until`, so "close" and "fine" also end a
// quiet.
void watch_action(App& app, const std::string& action) {
  std::optional<CurrentWindow> taken;
  std::optional<std::string> host;
  {
    WatchLock watch(app);
    const Instant now = app.clock.uptime();
    if (action == "snooze")
      watch->snooze_until = now + kSnooze;
    else if (action == "break")
      watch->snooze_until = now + kBreak;
    else
      watch->snooze_until.reset();
    // `std::exchange` empties the field, so the element is handed over once and a later tick
    // cannot minimize it again.
    if (action == "close") taken = std::exchange(watch->current_window, std::nullopt);
    host = watch->current_host;
  }
  // `sort_host` takes the watch lock itself, so it must run after the locked block above; its
  // status is dropped here.
  if (action == "fine" && host) (void)sort_host(app, *host, Category::fine);
  hide_card(app);
  if (taken && taken->window) post_minimize(app, std::move(taken->window));
}

// Any answer other than the two named ones only hides the card.
void prompt_answer(App& app, const std::string& answer) {
  {
    WatchLock watch(app);
    if (answer == "not_today")
      watch->no_prompt_day = today_key(app.clock);
    else if (answer == "later")
      watch->last_start_prompt = app.clock.uptime() - kLater;
  }
  hide_card(app);
}

std::map<std::string, std::uint64_t> watch_today(App& app) {
  LabelSecs secs;
  {
    WatchLock watch(app);
    // The counts are copied under the lock and rounded after it is released.
    secs = watch->label_secs;
  }
  std::map<std::string, std::uint64_t> out;
  for (const auto& [label, s] : secs) {
    if (auto m = shown_minutes(s); m > 0) out.emplace(label, m);
  }
  return out;
}

std::vector<std::pair<std::string, std::uint64_t>> watch_unsorted(App& app) {
  // The settings are loaded before the watch lock is taken; the lock is then held for the whole
  // loop.
  const Config config = load_config();
  std::vector<std::pair<std::string, std::uint64_t>> out;
  WatchLock watch(app);
  for (const auto& [host, s] : watch->unsorted_secs) {
    if (config.watch.sites.contains(host)) continue;  // filed since it was counted
    if (auto m = shown_minutes(s); m > 0) out.emplace_back(host, m);
  }
  return out;
}

Status sort_host(App& app, const std::string& host, Category category) {
  Status written = update_config([&](Config& config) {
    config.watch.sites.insert_or_assign(host, category);
    return true;
  });
  // On a failed save the host keeps its unsorted seconds and the pages are not told.
  if (!written) return written;
  {
    WatchLock watch(app);
    watch->unsorted_secs.erase(host);
  }
  app.shell.emit_all("config", PageJson(nullptr));
  return {};
}

}  // namespace quellmark
