/*
 * Commands that act on the running session in `app.state`. Each one holds `State`'s lock only long
 * enough to read or change the session. It lets go before it shows or hides a card, writes the
 * allowance log, refreshes the tray or emits the status. `status_snapshot` and `emit_session` take
 * that same lock again, so they must run after the guarded block ends.
 */
#include "focus/session_commands.hpp"

#include <algorithm>

#include "app/app.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "config/config_file.hpp"
#include "focus/companions.hpp"
#include "focus/session.hpp"
#include "webview/shell.hpp"

namespace quellmark {

Status start_session(App& app, const std::string& name, Mode mode) {
  const Config config = load_config();
  // The match is exact and the first one wins, so of two projects with the same name only the
  // earlier one is used.
  auto found = std::find_if(config.projects.begin(), config.projects.end(),
                            [&](const Project& p) { return p.name == name; });
  Project project;
  if (found != config.projects.end()) {
    project = *found;
  } else {
    project.name = name;
    // The given mode also goes into the bare project, so the project and the session agree.
    project.mode = mode;
  }
  return spawn_begin_session(app, std::move(project), mode);
}

void set_paused(App& app, bool paused) {
  {
    std::lock_guard lock(app.state.mu);
    if (app.state.session) app.state.session->paused = paused;
  }
  {
    std::lock_guard lock(app.last_tray_text.mu);
    app.last_tray_text.text.reset();
  }
  post_tray_refresh(app);
  // This runs outside the lock's scope: `status_snapshot` locks `app.state.mu` itself, and a
  // `std::mutex` taken twice on one thread deadlocks.
  emit_session(app, status_snapshot(app));
}

void session_allow(App& app, const std::string& reason) {
  std::string project;
  {
    std::lock_guard lock(app.state.mu);
    if (!app.state.session) return;
    // The end is kept on the uptime clock, ten minutes past now. Clearing `warned` means a warning
    // in force when the allowance ends starts over instead of carrying on.
    app.state.session->allowed_until = app.clock.uptime() + kAllowance;
    app.state.session->warned.reset();
    // The name is copied while locked so the log line can be built after the lock is released.
    project = app.state.session->project.name;
  }
  json::Writer w;
  w.begin_object();
  json::write_field(w, "at", app.clock.now_secs());
  json::write_field(w, "minutes", static_cast<std::uint64_t>(kAllowance.count()));
  json::write_field(w, "project", project);
  json::write_field(w, "reason", trim(reason));
  w.end_object();
  // The running session's record made the data folder; the line goes nowhere without it.
  (void)append_whole_line(data_file("allowances.jsonl"), w.take() + "\n");
  hide_card(app);
  show_banner(app, kAllowedBanner, kAllowedBannerSecs);
  emit_session(app, status_snapshot(app));
}

void session_request_allow(App& app) {
  if (auto status = status_snapshot(app)) show_card(app, cards::Allow{status->project});
}

void request_end_card(App& app) {
  cards::End card;
  {
    std::lock_guard lock(app.state.mu);
    if (!app.state.session) return;
    const Session& s = *app.state.session;
    card.project = s.project.name;
    // Integer division rounds down, so 119 seconds show as 1 minute.
    card.minutes = session_status_of(s, app.clock.uptime()).today_secs / 60;
    card.target_minutes = s.project.daily_minutes;
    card.note = s.project.resume_note;
  }
  show_card(app, std::move(card));
}

void block_keep_going(App& app) {
  {
    std::lock_guard lock(app.state.mu);
    if (app.state.session) app.state.session->block.reset();
  }
  hide_card(app);
  emit_session(app, status_snapshot(app));
}

}  // namespace quellmark
