// The watch step during a session. `State` is held from the start of the step to its end,
// except where the session is ended (which takes `State` itself).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include <date/date.h>
#include <date/tz.h>

#include "app/app.hpp"
#include "config/config_file.hpp"
#include "config/session_log.hpp"
#include "focus/classify.hpp"
#include "focus/companions.hpp"
#include "focus/desktop_control.hpp"
#include "focus/end_records.hpp"
#include "focus/safety.hpp"
#include "focus/session.hpp"
#include "focus/verdict.hpp"
#include "focus/watch.hpp"
#include "webview/shell.hpp"

namespace quellmark {

namespace {

using namespace std::chrono_literals;

constexpr double kMaxStepSecs = 2.0;
constexpr double kIdleLimitSecs = 300;
constexpr double kStudyIdleLimitSecs = 1200;
constexpr double kTimeoutAfterIdleSecs = 1800;
constexpr std::int64_t kBlockEndGraceSecs = 180;
constexpr std::uint64_t kDoneBannerSecs = 5;
constexpr std::uint64_t kBlockedBannerSecs = 4;
constexpr std::uint64_t kMovedBannerSecs = 4;
constexpr std::uint64_t kMinWarningSecs = 3;
constexpr std::uint64_t kCountdownAfterSecs = 3;  // a shorter grace gets no countdown text

double secs_between(Instant from, Instant to) {
  return std::chrono::duration<double>(to - from).count();
}

// Whole seconds from `from` to `to` (negative when the clock reads earlier).
std::int64_t whole_secs_between(Instant from, Instant to) {
  return std::chrono::duration_cast<std::chrono::seconds>(to - from).count();
}

// The local day moved on: the part before midnight is logged and the session goes on from zero
// for the new day. The next segment starts after the one before it and on a second no other line
// has, so that a launch finds each segment's line by its start alone; its day is that start's. A
// clock set back across midnight moves no day on: the session stays on the day it is filed under.
void split_at_midnight(App& app, Session& s) {
  const std::string today = today_key(app.clock);
  if (today <= s.day) return;
  const std::uint64_t wall = app.clock.now_secs();
  log_day_gone_by(
      app, Entry{s.project.name, s.mode, s.segment_start, wall, whole_secs(s.segment_focused), std::nullopt});
  const SessionNumber next = unused_session_number(app, std::max(wall, s.segment_start + 1));
  s.earlier_focused += s.segment_focused;
  s.segment_focused = 0;
  s.segment_start = next.number;
  s.day = session_day(app, s.segment_start);
  s.logged_today = day_focused_secs(app, s.project.name, s.day, *next.log);
  s.target_shown = s.block.has_value();
  // The crash record starts the new segment too, or a crash would log the old part twice.
  record_session(app, s);
}

std::string minutes_text(std::uint64_t today_secs) {
  const std::uint64_t minutes = today_secs / 60;
  if (today_secs < 3600) return std::to_string(minutes) + "m";
  char buf[48];
  std::snprintf(buf, sizeof buf, "%lluh %02llum", static_cast<unsigned long long>(minutes / 60),
                static_cast<unsigned long long>(minutes % 60));
  return buf;
}

std::string tray_title(const Session& s, std::uint64_t today_secs) {
  const std::string& name = s.project.name;
  if (s.paused) return name + " \u00B7 paused";
  if (s.away) return name + " \u00B7 away";
  if (s.project.daily_minutes)
    return name + " " + std::to_string(today_secs / 60) + "/" + std::to_string(*s.project.daily_minutes) +
           "m";
  return name + " " + minutes_text(today_secs);
}

// The tray's title is sent only when it changed.
void update_tray(App& app, const Session& s, std::uint64_t today_secs) {
  std::string title = tray_title(s, today_secs);
  {
    std::lock_guard lock(app.last_tray_text.mu);
    if (app.last_tray_text.text == title) return;
    app.last_tray_text.text = title;
  }
  set_tray_text(app, std::move(title));
}

void act(App& app, Session& s, const FrontWindow& front, const Verdict& verdict, Instant now) {
  switch (verdict.kind) {
    case Verdict::Kind::pass:
      s.warned.reset();
      return;
    case Verdict::Kind::hide: {
      s.warned.reset();
      std::vector<Hidden> hid = hide_app(app.desktop, front.pid);
      if (hid.empty()) return;  // hidden already
      for (Hidden& h : hid) s.hidden.push_back(std::move(h));
      record_session(app, s);
      show_banner(app, "Blocked: " + verdict.text, kBlockedBannerSecs);
      return;
    }
    case Verdict::Kind::warn:
      // The key is the whole title as read: a new tab restarts the grace period.
      if (s.warned == front.title) {
        if (whole_secs_between(s.warned_at, now) < static_cast<std::int64_t>(verdict.grace)) return;
        if (front.window) {
          if (auto minimized = ax_minimize(app.desktop, front.pid, front.window)) {
            s.hidden.push_back(std::move(*minimized));
            record_session(app, s);
          }
        }
        s.warned.reset();
        show_banner(app, "Moved away: " + verdict.text, kMovedBannerSecs);
        return;
      }
      s.warned = front.title;
      s.warned_at = now;
      std::string text = verdict.text;
      if (verdict.grace > kCountdownAfterSecs)
        text += " \u00B7 moving it away in " + std::to_string(verdict.grace) + "s";
      show_banner(app, std::move(text), std::max(verdict.grace, kMinWarningSecs));
      return;
  }
}

// Away or crediting: the step's seconds count as focused unless paused or away. False when
// nobody has been here for half an hour past the idle limit (the session is to end).
bool keep_time(App& app, Session& s, Instant now) {
  const double elapsed = step_secs(s.last_tick, now);
  s.last_tick = now;
  const double idle = app.desktop.idle_seconds();
  const double limit = s.mode == Mode::studying ? kStudyIdleLimitSecs : kIdleLimitSecs;
  s.away = idle > limit;
  if (!s.paused && !s.away) s.segment_focused += elapsed;
  return !(idle > limit + kTimeoutAfterIdleSecs);
}

// Ends the session of a user who is not there; they are told when they are back.
void end_for_absence(App& app, const Session& s, std::unique_lock<std::mutex>& state) {
  const std::string name = s.project.name;
  const std::uint64_t origin = s.origin;
  state.unlock();
  set_pending_banner(app, name + " ended at " + local_hhmm(app.clock) + ". Nobody was here.");
  finish_session_started_at(app, origin, "timeout");
}

// The block is over: a card, then the end three minutes later. True when the session ended
// (`state` is then released).
bool block_over(App& app, Session& s, Instant now, std::unique_lock<std::mutex>& state) {
  if (!s.block || app.clock.now_secs() < s.block->ends) return false;
  if (!s.block->end_seen_at) {
    s.block->end_seen_at = now;
    s.target_shown = true;
    show_card(app, cards::BlockEnd{s.block->name, whole_secs(s.segment_focused) / 60});
    return false;
  }
  if (whole_secs_between(*s.block->end_seen_at, now) < kBlockEndGraceSecs) return false;
  const std::string name = s.block->name;
  const std::uint64_t origin = s.origin;
  state.unlock();
  finish_session_started_at(app, origin);
  show_banner(app, name + " is done", kDoneBannerSecs);
  return true;
}

// The daily target's card, once a day.
void show_target_once(App& app, Session& s, std::uint64_t today_secs) {
  const auto& m = s.project.daily_minutes;
  if (!m || today_secs < static_cast<std::uint64_t>(*m) * 60 || s.target_shown) return;
  s.target_shown = true;
  show_card(app, cards::Target{s.project.name, today_secs / 60});
}

// Judges the window in front and acts on the verdict (not while paused or allowed a while).
void judge_what_is_in_front(App& app, Session& s, Instant now) {
  if (s.paused) return;
  if (s.allowed_until && now < *s.allowed_until) return;
  s.allowed_until.reset();
  auto front = front_window(app.desktop);
  if (!front || front->pid == app.desktop.own_pid()) return;
  const Config config = load_config();
  if (is_browser(config.desk.roles.browser, front->names) &&
      (s.mode == Mode::planning || project_words(s.project).empty())) {
    front->category = classify_locked(app, config, *front);
  }
  act(app, s, *front, judge_front(config, s.project, s.mode, *front), now);
}

}  // namespace

double step_secs(Instant last, Instant now) {
  return now > last ? std::min(secs_between(last, now), kMaxStepSecs) : 0.0;
}

std::string local_hhmm(const Clock& clock) {
  try {
    const auto secs = std::chrono::floor<std::chrono::seconds>(clock.wall());
    return date::format("%H:%M", date::make_zoned(clock.zone(), secs));
  } catch (...) {
    return "00:00";
  }
}

void session_tick(App& app, std::unique_lock<std::mutex>& state) {
  Session& s = *app.state.session;
  // A record the disk refused so far (a start on a full disk): the first step with room
  // writes it, so that a crash from then on gives the desktop back and logs the session.
  if (!s.recorded) record_session(app, s);
  split_at_midnight(app, s);
  const Instant now = app.clock.uptime();  // "now" for the rest of the step
  if (!keep_time(app, s, now)) return end_for_absence(app, s, state);
  const std::uint64_t today_secs = whole_secs(s.segment_focused) + s.logged_today;
  update_tray(app, s, today_secs);
  if (block_over(app, s, now, state)) return;
  show_target_once(app, s, today_secs);
  judge_what_is_in_front(app, s, now);
}

void watch_tick(App& app) {
  try {
    // What an earlier end could not write goes first, before `State` is taken (its lock is
    // taken after `State`'s, never around it).
    finish_kept_ends(app);
    std::unique_lock state(app.state.mu);
    if (app.state.session) {
      session_tick(app, state);
      return;
    }
    state.unlock();
    idle_tick(app);
  } catch (...) {
    // The step runs again in half a second; nothing may end the watch thread.
  }
}

void watch_loop(App& app) {
  for (;;) {
    app.clock.sleep_for(500ms);
    watch_tick(app);
  }
}

}  // namespace quellmark
