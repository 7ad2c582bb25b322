/*
 * Turns the one running `Session` into the figures the page shows and sends them out.
 * `session_status_of` derives the figures without locking. `status_snapshot` applies it under
 * `State`'s lock. `status_json` writes the result as JSON, and `emit_session` sends that to every
 * window.
 */
#include "focus/state.hpp"

#include <chrono>
#include <cmath>

#include "app/app.hpp"
#include "base/json.hpp"
#include "base/numbers.hpp"
#include "platform/clock.hpp"
#include "webview/shell.hpp"

namespace quellmark {

SessionStatus session_status_of(const Session& s, Instant now) {
  SessionStatus st;
  st.project = s.project.name;
  st.mode = s.mode;
  st.started = s.origin;
  st.session_secs = whole_secs(s.segment_focused);
  st.day = s.day;
  // `today_secs` adds the current segment to what the log already held for today. The addition
  // saturates rather than wraps.
  st.today_secs = saturating_add(s.logged_today, st.session_secs);
  st.total_secs = whole_secs(s.segment_focused + s.earlier_focused);
  st.target_minutes = s.project.daily_minutes;
  st.paused = s.paused;
  st.away = s.away;
  // An allowance that has run out stays stored but reports 0. Example: 599.7 s left truncates to
  // 599.
  if (s.allowed_until && *s.allowed_until > now) {
    st.allowed_secs = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(*s.allowed_until - now).count());
  }
  if (s.block) {
    st.block = s.block->id;
    st.block_ends = s.block->ends;
  }
  return st;
}

std::optional<SessionStatus> status_snapshot(App& app) {
  std::lock_guard lock(app.state.mu);
  if (!app.state.session) return std::nullopt;
  // Uptime is passed because `allowed_until` is measured on that clock.
  return session_status_of(*app.state.session, app.clock.uptime());
}

nlohmann::json mode_value(Mode mode) {
  return std::string(json::word(mode));
}

std::string status_json(const std::optional<SessionStatus>& status) {
  // The literal "null" gives the page a JSON null when no session runs.
  if (!status) return "null";
  const SessionStatus& s = *status;
  json::Writer w;
  w.begin_object();
  json::write_field(w, "project", s.project);
  // `day` is deliberately left out of the object.
  json::write_field(w, "mode", s.mode);
  json::write_field(w, "started", s.started);
  json::write_field(w, "today_secs", s.today_secs);
  json::write_field(w, "session_secs", s.session_secs);
  json::write_field(w, "total_secs", s.total_secs);
  json::write_field(w, "target_minutes", s.target_minutes);
  json::write_field(w, "paused", s.paused);
  json::write_field(w, "away", s.away);
  json::write_field(w, "allowed_secs", s.allowed_secs);
  json::write_field(w, "block", s.block);
  json::write_field(w, "block_ends", s.block_ends);
  w.end_object();
  return w.take();
}

void emit_session(App& app, const std::optional<SessionStatus>& status) {
  app.shell.emit_all("session", PageJson::parse(status_json(status)));
}

}  // namespace quellmark
