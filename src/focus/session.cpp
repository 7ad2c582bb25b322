#include "focus/session.hpp"

#include <algorithm>
#include <memory>

#include "account/partner.hpp"
#include "account/services.hpp"
#include "app/app.hpp"
#include "base/text.hpp"
#include "config/config_file.hpp"
#include "config/session_log.hpp"
#include "focus/companions.hpp"
#include "focus/desktop_control.hpp"
#include "focus/safety.hpp"
#include "plan/block_actions.hpp"
#include "webview/shell.hpp"

namespace quellmark {

namespace {

constexpr std::uint64_t kStartBannerSecs = 6;
// How long an end waits for its restore to run on the main thread before it goes on.
constexpr auto kRestoreWait = std::chrono::seconds(2);

// Resets the start flag however the start leaves.
struct StartFlag {
  std::atomic<bool>& flag;
  ~StartFlag() { flag.store(false); }
};

// Either name of a running application equals the reference's own (letter case of ASCII
// letters aside): whether a role application is running already.
bool runs(const std::vector<RunningApp>& running, const AppRef& ref) {
  return std::any_of(running.begin(), running.end(), [&](const RunningApp& a) {
    return (!ref.key.empty() && ascii_iequals(a.key, ref.key)) ||
           (!ref.name.empty() && ascii_iequals(a.name, ref.name));
  });
}

void open_role_apps(App& app, const Config& config, const Project& project, Mode mode,
                    const std::vector<RunningApp>& running) {
  // Only the first application of each role is opened.
  std::vector<std::pair<Role, AppRef>> firsts;
  for (const auto& [role, ref] : role_apps(config, mode)) {
    bool seen = std::any_of(firsts.begin(), firsts.end(), [&](const auto& f) { return f.first == role; });
    if (!seen) firsts.emplace_back(role, ref);
  }
  for (const auto& [role, ref] : firsts) {
    if (mode == Mode::building && role == Role::editor) {
      // The editor always gets the folder, running or not: it opens the project.
      open_app(app.processes, ref, project.folder, OpenArg::folder);
    } else if (runs(running, ref)) {
      continue;
    } else if (mode == Mode::building && role == Role::browser) {
      open_app(app.processes, ref, project.url, OpenArg::address);
    } else {
      open_app(app.processes, ref);
    }
  }
}

// Brings back what a session hid, newest first, on the main thread; waits (briefly) for a
// posted restore so that nothing after it (a new start's hiding, the crash record's
// removal) can overtake it.
void restore_on_main(App& app, std::vector<Hidden> list) {
  if (app.shell.is_main_thread()) {
    restore_hidden(app.desktop, std::move(list));
    return;
  }
  auto& r = app.restores;
  std::uint64_t ticket = 0;
  {
    std::lock_guard lock(r.mu);
    ticket = ++r.posted;
  }
  auto owned = std::make_shared<std::vector<Hidden>>(std::move(list));
  auto restore = [&app, owned, ticket] {
    restore_hidden(app.desktop, std::move(*owned));
    std::lock_guard lock(app.restores.mu);
    app.restores.done = std::max(app.restores.done, ticket);
    app.restores.ran.notify_all();
  };
  // A loop that has ended never runs it: then there is no main thread left to wait for.
  if (!app.shell.run_on_main(restore)) {
    restore();
    return;
  }
  std::unique_lock lock(r.mu);
  r.ran.wait_for(lock, kRestoreWait, [&] { return r.done >= ticket; });
}

}  // namespace

const char* mode_label(Mode mode) {
  switch (mode) {
    case Mode::building:
      return "Building";
    case Mode::planning:
      return "Planning";
    case Mode::studying:
      return "Studying";
  }
  return "Building";
}

bool is_system_app(std::string_view name) {
  return std::any_of(system_apps.begin(), system_apps.end(),
                     [&](std::string_view s) { return ascii_iequals(s, name); });
}

std::uint64_t today_focused_secs(App& app, const std::string& project) {
  const std::string today = today_key(app.clock);
  std::uint64_t sum = 0;
  for (const Entry& e : *load_log_shared())
    if (e.project == project && entry_day_key(app.clock.zone(), e) == today) sum += e.focused_secs;
  return sum;
}

std::string start_banner_text(const Project& project, Mode mode) {
  if (project.resume_note && !trim(*project.resume_note).empty())
    return "Last time: " + *project.resume_note + " \u00b7 \u2303\u2325\u2318E to stop";
  return project.name + " \u00b7 " + mode_label(mode) + " \u00b7 \u2303\u2325\u2318E to stop";
}

void begin_session(App& app, Project project, Mode mode, std::optional<BlockRun> block) {
  if (app.start_in_progress.exchange(true)) return;
  StartFlag reset{app.start_in_progress};

  finish_session(app);
  const Config config = load_config();

  std::vector<AppRef> keep;
  for (const auto& [role, ref] : role_apps(config, mode)) keep.push_back(ref);
  keep.insert(keep.end(), config.desk.always_allowed.begin(), config.desk.always_allowed.end());

  Session s;
  s.logged_today = today_focused_secs(app, project.name);
  s.origin = app.clock.now_secs();
  s.segment_start = app.clock.now_secs();
  s.day = today_key(app.clock);
  s.last_tick = app.clock.uptime();
  s.project = std::move(project);
  s.mode = mode;
  s.block = std::move(block);

  const std::optional<bool> dock_was =
      config.screens.hide_dock ? read_dock_autohide(app.desktop, app.processes) : std::nullopt;
  s.dock_was = dock_was;

  const std::vector<RunningApp> running = running_apps(app.desktop);
  std::vector<Pid> to_hide;
  for (const RunningApp& a : running) {
    const std::vector<std::string> names{a.key, a.name};
    if (std::any_of(keep.begin(), keep.end(), [&](const AppRef& ref) { return app_matches(ref, names); }))
      continue;
    if (is_system_app(a.name) || is_system_app(a.key)) continue;
    to_hide.push_back(a.pid);
  }

  // The record is on disk before the desktop changes at all, and it already names what is
  // about to be hidden: a crash half way through still finds every change in it (showing
  // an application that was not hidden yet changes nothing). It is written again only when
  // what it says changes (each write waits for the disk).
  std::string written = recovery_json(s, to_hide);
  write_recovery_text(written);
  if (dock_was && !*dock_was) set_dock_autohide(app.desktop, app.processes, true);
  for (Pid pid : to_hide) {
    for (Hidden& h : hide_app(app.desktop, pid)) s.hidden.push_back(std::move(h));
  }
  if (std::string now = recovery_json(s); now != written) write_recovery_text(now);

  open_role_apps(app, config, s.project, mode, running);
  const std::string banner = start_banner_text(s.project, mode);

  // What the report to the back-end needs, taken before the session moves into the state.
  const op::Start start_op{s.origin, s.project.name, mode, s.project.daily_minutes};
  const bool nudging = s.block && s.block->nudge;

  {
    std::lock_guard lock(app.state.mu);
    app.state.session = std::move(s);
  }
  app.session_active.store(true);

  post_tray_refresh(app);
  post_session_windows(app, config.screens.floating_timer, config.screens.others);
  emit_session(app, status_snapshot(app));
  show_banner(app, banner, kStartBannerSecs);

  if (is_signed_in(app)) {
    enqueue_op(start_op);
    if (nudging && has_cached_partner(app)) {
      enqueue_op(op::Nudge{nudge_payload(mode).dump()});
    }
    spawn_sync(app);
  }
}

Status spawn_begin_session(App& app, Project project, Mode mode, std::optional<BlockRun> block) {
  const bool made =
      app.spawn_thread([&app, project = std::move(project), mode, block = std::move(block)]() mutable {
        begin_session(app, std::move(project), mode, std::move(block));
      });
  if (!made) return Error{kSpawnFailed};
  return {};
}

void finish_session(App& app, std::optional<std::string> note, std::optional<std::string> reason) {
  std::optional<Session> taken;
  {
    std::lock_guard lock(app.state.mu);
    taken.swap(app.state.session);
  }
  if (!taken) return;
  Session& s = *taken;

  const std::uint64_t now = app.clock.now_secs();
  const std::string why = end_reason(s, now, reason);
  if (is_signed_in(app)) {
    enqueue_op(op::End{s.origin, why, note, whole_secs(s.segment_focused + s.earlier_focused), now});
    spawn_sync(app);
  }
  app.session_active.store(false);

  restore_on_main(app, std::move(s.hidden));
  if (s.dock_was) set_dock_autohide(app.desktop, app.processes, *s.dock_was);

  std::optional<std::string> kept;
  if (note) {
    std::string trimmed(trim(*note));
    if (!trimmed.empty()) kept = std::move(trimmed);
  }
  append_log(s.project.name, s.mode, s.segment_start, now, whole_secs(s.segment_focused), kept);
  if (kept) {
    (void)update_config([&](Config& config) {
      auto p = std::find_if(config.projects.begin(), config.projects.end(),
                            [&](const Project& candidate) { return candidate.name == s.project.name; });
      if (p == config.projects.end()) return false;
      p->resume_note = kept;
      return true;
    });
  }
  remove_file_at(session_path().string());

  post_hide_overlays(app);
  hide_card(app);
  post_tray_refresh(app);
  {
    std::lock_guard lock(app.last_tray_text.mu);
    app.last_tray_text.text.reset();
  }
  set_tray_text(app, std::nullopt);
  emit_session(app, std::nullopt);
}

std::string end_reason(const Session& s, std::uint64_t now, const std::optional<std::string>& reason) {
  if (reason) return *reason;
  return s.block && now + 60 < s.block->ends ? "early" : "done";
}

Status start_kind_session(App& app, Mode mode) {
  Project p;
  p.name = mode_label(mode);
  p.mode = mode;
  return spawn_begin_session(app, std::move(p), mode);
}

Status start_block(App& app, std::string_view id) {
  const Config config = load_config();
  auto planned = plan_block_start(config, id, app.clock);
  if (!planned) return std::move(planned).take_error();
  {
    std::lock_guard lock(app.prompted_blocks.mu);
    app.prompted_blocks.state.reset_to(today_key(app.clock));
    app.prompted_blocks.state.mark_handled(planned->id);
  }
  BlockRun run{planned->id, planned->name, std::nullopt, planned->ends, planned->nudge};
  return spawn_begin_session(app, std::move(planned->project), planned->mode, std::move(run));
}

}  // namespace quellmark
