// The watch step without a session: the notice of a session that ended for absence, the
// day plan's block prompts or the start prompt, and the distraction watch. It never takes
// `State`.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <numeric>
#include <optional>
#include <string>

#include "app/app.hpp"
#include "config/config_file.hpp"
#include "config/distractions.hpp"
#include "config/session_log.hpp"
#include "focus/classify.hpp"
#include "focus/companions.hpp"
#include "focus/desktop_control.hpp"
#include "focus/session.hpp"
#include "focus/watch.hpp"
#include "focus/watch_commands.hpp"
#include "focus/watch_state.hpp"
#include "plan/blocks.hpp"
#include "webview/shell.hpp"

namespace quellmark {

namespace {

using namespace std::chrono_literals;

constexpr double kBackAfterIdleSecs = 5;     // idle below this: the user is at the computer
constexpr double kStartPromptIdleSecs = 60;  // idle above this: the start prompt waits
constexpr auto kFirstStartPrompt = 120s;     // after the watch state was created
constexpr auto kStartPromptEvery = 3600s;
constexpr auto kSaveEvery = 60s;
constexpr auto kLockBannerEvery = 20s;
constexpr std::uint64_t kNoticeSecs = 8;
constexpr std::uint64_t kGentleSecs = 8;
constexpr std::uint64_t kLockBannerSecs = 5;

void show_pending_notice(App& app) {
  if (!(app.desktop.idle_seconds() < kBackAfterIdleSecs)) return;
  std::lock_guard lock(app.pending_banner.mu);
  if (auto text = std::exchange(app.pending_banner.text, std::nullopt))
    show_banner(app, std::move(*text), kNoticeSecs);
}

// The first due block of today that was not dealt with yet gets a card.
void prompt_block(App& app, const Config& config, Instant now) {
  if (!config.start_prompts || has_card(app)) return;
  LocalMinute local;
  try {
    local = local_minute(app.clock);
  } catch (...) {
    return;
  }
  const std::string today = date_key(local.today);
  std::vector<std::string> done;
  if (auto it = config.done.find(today); it != config.done.end()) done = it->second;

  std::optional<cards::Block> card;
  {
    std::lock_guard lock(app.prompted_blocks.mu);
    PromptState& prompted = app.prompted_blocks.state;
    if (prompted.day && *prompted.day != today) {
      // A new day: the tray lists the new day's blocks.
      post_tray_refresh(app);
    }
    prompted.reset_to(today);
    for (const Block& b : blocks_for_day(config.blocks, local.today)) {
      if (!block_due_at(b, local.minute)) continue;
      if (std::find(done.begin(), done.end(), b.id) != done.end()) continue;
      if (!prompted.may_prompt(b.id, now)) continue;
      prompted.mark_handled(b.id);
      const std::uint64_t end = std::uint64_t{parse_hhmm(b.start)} + b.minutes;
      card = cards::Block{b.id, b.name, b.kind, b.minutes, static_cast<std::uint32_t>(end - local.minute)};
      break;
    }
  }
  if (card) show_card(app, std::move(*card));
}

// A project behind its daily target is offered now and then. True when a card was shown
// (the step then ends).
bool prompt_start(App& app, const Config& config, WatchLock& watch, Instant now) {
  if (!config.start_prompts || has_card(app)) return false;
  if (watch->no_prompt_day == watch->day) return false;
  const bool due = watch->last_start_prompt ? now - *watch->last_start_prompt > kStartPromptEvery
                                            : now - watch->created_at > kFirstStartPrompt;
  if (!due) return false;
  if (app.desktop.idle_seconds() > kStartPromptIdleSecs) return false;  // tried again when they are back
  watch->last_start_prompt = now;
  for (const Project& p : config.projects) {
    if (!p.daily_minutes) continue;
    const std::uint64_t done = today_focused_secs(app, p.name) / 60;
    if (done >= *p.daily_minutes) continue;
    watch.unlock();
    show_card(app, cards::Start{p.name, p.mode.value_or(Mode::building), done, *p.daily_minutes});
    return true;
  }
  return false;
}

// What the tones speak about: the front window's label and site, and today's minutes.
struct Distraction {
  std::string label;
  std::optional<std::string> host;
  std::uint64_t label_minutes = 0;
  double total_secs = 0;  // on every label today
};

// A banner at every interval spent on distractions.
void gentle_nudge(App& app, WatchLock& watch, const Distraction& d, double interval) {
  if (watch->since_nudge < interval) return;
  watch->since_nudge = 0;
  watch.unlock();
  show_banner(app, std::to_string(d.label_minutes) + " minutes on " + d.label + " today. Back to it?",
              kGentleSecs);
}

// A card at every interval, unless one is showing.
void straight_card(App& app, WatchLock& watch, const Distraction& d, double interval) {
  if (has_card(app) || watch->since_nudge < interval) return;
  cards::Distraction card{d.label, d.host, d.label_minutes, shown_minutes(d.total_secs), Tone::straight};
  watch->current_host = d.host;
  watch->since_nudge = 0;
  watch.unlock();
  show_card(app, std::move(card));
}

// Past the interval in all, every distracting window is moved away, with a banner now and then.
void blunt_lock(App& app, WatchLock& watch, const Distraction& d, double interval, Instant now) {
  if (d.total_secs < interval) return;
  auto taken = std::exchange(watch->current_window, std::nullopt);
  if (!taken || !taken->window) return;
  // Decided and stamped under the lock: the banner at most every 20 seconds.
  const bool banner = !watch->last_lock_banner || now - *watch->last_lock_banner > kLockBannerEvery;
  if (banner) watch->last_lock_banner = now;
  watch.unlock();
  post_minimize(app, std::move(taken->window));
  if (banner) {
    show_banner(
        app,
        d.label + " is locked for today. You were on it " + std::to_string(d.label_minutes) + " minutes.",
        kLockBannerSecs);
  }
}

// Counting distraction time and speaking up in the user's tone.
void watch_distractions(App& app, const Config& config, WatchLock& watch, Instant now, double elapsed) {
  auto front = front_window(app.desktop);
  if (!front || front->pid == app.desktop.own_pid()) return;
  auto found = classify_front(app, *watch, config, *front);
  const auto& watched = config.watch.categories;
  if (!found || std::find(watched.begin(), watched.end(), found->category) == watched.end()) {
    watch->current_window.reset();
    return;
  }
  WatchData& w = *watch;
  w.label_secs[found->label] += elapsed;
  w.since_nudge += elapsed;
  w.current_window = CurrentWindow{front->window, front->pid};
  if (!w.last_saved || now - *w.last_saved > kSaveEvery) {
    save_distractions(w.day, w.label_secs);
    w.last_saved = now;
  }
  if (w.snooze_until && now < *w.snooze_until) return;

  const double interval = 60.0 * (config.watch.every_minutes == 0 ? 1 : config.watch.every_minutes);
  const Distraction d{found->label, found->host, shown_minutes(w.label_secs[found->label]),
                      std::accumulate(w.label_secs.begin(), w.label_secs.end(), 0.0,
                                      [](double sum, const auto& entry) { return sum + entry.second; })};
  switch (config.watch.tone) {
    case Tone::gentle:
      return gentle_nudge(app, watch, d, interval);
    case Tone::straight:
      return straight_card(app, watch, d, interval);
    case Tone::blunt:
      return blunt_lock(app, watch, d, interval, now);
  }
}

}  // namespace

void idle_tick(App& app) {
  show_pending_notice(app);
  const Config config = load_config();

  WatchLock watch(app);
  const Instant now = app.clock.uptime();
  const double elapsed = watch->last_tick ? step_secs(*watch->last_tick, now) : 0.0;
  watch->last_tick = now;

  // A new day: the old day's counts are saved and the new one starts from nothing.
  if (const std::string today = today_key(app.clock); today != watch->day) {
    save_distractions(watch->day, watch->label_secs);
    watch->day = today;
    watch->label_secs.clear();
    watch->unsorted_secs.clear();
    watch->since_nudge = 0;
  }

  if (!config.blocks.empty()) {
    watch.unlock();
    prompt_block(app, config, now);
    watch.relock();
  } else if (prompt_start(app, config, watch, now)) {
    return;
  }

  if (config.watch.enabled) watch_distractions(app, config, watch, now, elapsed);
}

}  // namespace quellmark
