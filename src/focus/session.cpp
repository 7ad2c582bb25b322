#include "focus/session.hpp"

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <string_view>
#include <utility>

#include "account/partner.hpp"
#include "account/queue.hpp"
#include "account/services.hpp"
#include "app/app.hpp"
#include "base/text.hpp"
#include "config/config_file.hpp"
#include "config/session_log.hpp"
#include "focus/companions.hpp"
#include "focus/desktop_control.hpp"
#include "focus/end_records.hpp"
#include "focus/safety.hpp"
#include "plan/block_actions.hpp"
#include "webview/shell.hpp"

namespace quellmark {

namespace {

constexpr std::uint64_t kStartBannerSecs = 6;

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

// A restore posted to the main thread: run once, by the main thread, by whoever drops it unrun
// (a loop that has ended), or by the end that asked for it once the main thread runs nothing
// more (the way out waits there for that very end).
struct PostedRestore {
  Desktop& desktop;
  State& state;
  std::vector<Hidden> list;
  std::atomic<bool> claimed{false};
  bool finished = false;  // under `state.mu`

  PostedRestore(Desktop& d, State& st, std::vector<Hidden> l) : desktop(d), state(st), list(std::move(l)) {}
  PostedRestore(const PostedRestore&) = delete;
  PostedRestore& operator=(const PostedRestore&) = delete;

  // Runs the restore unless it ran or runs elsewhere.
  void run() {
    if (claimed.exchange(true)) return;
    try {
      restore_hidden(desktop, std::move(list));
    } catch (...) {
    }
    {
      std::lock_guard lock(state.mu);
      finished = true;
    }
    state.ended.notify_all();
  }
  ~PostedRestore() { run(); }
};

// Brings back what a session hid, newest first, on the main thread, and waits until that
// has run however long it takes: nothing after it (the crash record's removal, a new
// start's hiding) may overtake it. A hung main thread is the watchdog's to end. On the way
// out the main thread waits for the ends under way instead, and the restore runs here.
void restore_on_main(App& app, std::vector<Hidden> list) {
  if (app.shell.is_main_thread()) {
    restore_hidden(app.desktop, std::move(list));
    return;
  }
  auto job = std::make_shared<PostedRestore>(app.desktop, app.state, std::move(list));
  if (!app.shell.run_on_main([job] { job->run(); })) {
    job->run();
    return;
  }
  std::unique_lock lock(app.state.mu);
  app.state.ended.wait(lock, [&] { return job->finished || app.state.leaving; });
  lock.unlock();
  job->run();
  lock.lock();
  app.state.ended.wait(lock, [&] { return job->finished; });
}

std::atomic<void (*)(std::string_view)> g_observer{nullptr};

void observe(std::string_view step) {
  if (auto* fn = g_observer.load()) fn(step);
}

}  // namespace

void record_session(App& app, Session& s, const std::string& text) {
  s.recorded = write_recovery_text(text);
  if (!s.recorded || s.start_report.empty()) return;
  // Signed out since the start: nobody's to report.
  if (is_signed_in(app)) enqueue_ops_then(app, s.start_report, [](bool) {});
  s.start_report.clear();
}

void record_session(App& app, Session& s) {
  record_session(app, s, recovery_json(s));
}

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
  return day_focused_secs(app, project, today_key(app.clock), *load_log_shared());
}

std::uint64_t day_focused_secs(App& app, const std::string& project, const std::string& day,
                               const std::vector<Entry>& log) {
  std::uint64_t sum = 0;
  for (const Entry& e : log)
    if (e.project == project && entry_day_key(app.clock.zone(), e) == day) sum += e.focused_secs;
  return sum;
}

std::string session_day(App& app, std::uint64_t start) {
  std::string day = start <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                        ? day_key(app.clock, static_cast<std::int64_t>(start))
                        : std::string();
  return day.empty() ? today_key(app.clock) : day;
}

std::string start_banner_text(const Project& project, Mode mode) {
  if (project.resume_note && !trim(*project.resume_note).empty())
    return "Last time: " + *project.resume_note + " \u00b7 \u2303\u2325\u2318E to stop";
  return project.name + " \u00b7 " + mode_label(mode) + " \u00b7 \u2303\u2325\u2318E to stop";
}

namespace {

// ---- the start's steps

// Whether a start may run: its turn taken, or dropped.
enum class Turn { taken, under_way, leaving };

// Takes the start's turn: not when another start is under way (this one is then dropped), nor
// on the way out, which would not wait for it.
Turn take_start_turn(App& app) {
  std::lock_guard lock(app.state.mu);
  if (app.state.leaving) return Turn::leaving;
  return app.start_in_progress.exchange(true) ? Turn::under_way : Turn::taken;
}

// Takes the session out of `State` (the caller holds `mu`) and counts its end as under way.
std::optional<Session> take_locked(State& state) {
  std::optional<Session> taken;
  taken.swap(state.session);
  if (taken) ++state.ending;
  return taken;
}

// The session a start made, taken out together with the end asked while it was under way.
struct AskedEnd {
  Session session;
  EndAsk ask;
};

// Gives the start's turn back however the start leaves; on its normal way out it hands
// over an end asked for meanwhile (see `finish_session`).
class StartTurn {
 public:
  explicit StartTurn(App& app) : app_(app) {}
  StartTurn(const StartTurn&) = delete;
  StartTurn& operator=(const StartTurn&) = delete;
  ~StartTurn() {
    if (!given_back_) (void)give_back(std::nullopt);
  }
  // Gives the turn back. An end asked meanwhile takes the session started at `origin` (when
  // given) in the same step: no start coming right after takes the ask, and whoever waits for
  // no start and no end under way (a start, the way out) never finds that session between the
  // two.
  std::optional<AskedEnd> give_back(std::optional<std::uint64_t> origin) {
    std::optional<AskedEnd> taken;
    {
      std::lock_guard lock(app_.state.mu);
      given_back_ = true;
      app_.start_in_progress.store(false);
      std::optional<EndAsk> ask = std::exchange(app_.state.end_asked, std::nullopt);
      const std::optional<Session>& made = app_.state.session;
      if (ask && origin && made && made->origin == *origin)
        taken = AskedEnd{std::move(*take_locked(app_.state)), std::move(*ask)};
    }
    app_.state.ended.notify_all();
    return taken;
  }

 private:
  App& app_;
  bool given_back_ = false;
};

// An end under way (its own, or one asked elsewhere just before) has put the desktop back
// and dropped its record before the start reads the Dock or writes a record of its own.
void wait_for_ends(App& app) {
  std::unique_lock lock(app.state.mu);
  app.state.ended.wait(lock, [&] { return app.state.ending == 0; });
}

Session new_session(App& app, Project project, Mode mode, std::optional<BlockRun> block) {
  Session s;
  const SessionNumber n = unused_session_number(app, app.clock.now_secs());
  s.origin = n.number;
  s.segment_start = s.origin;
  // The session's lines follow its number: one begun in the day's last second but numbered past
  // midnight belongs to the next day from the start, and is never split at that midnight.
  s.day = session_day(app, s.origin);
  s.logged_today = day_focused_secs(app, project.name, s.day, *n.log);
  s.last_tick = app.clock.uptime();
  s.project = std::move(project);
  s.mode = mode;
  s.block = std::move(block);
  return s;
}

// What a start will change, worked out before anything is changed.
struct DeskPlan {
  std::vector<RunningApp> running;  // read once, before any hiding
  std::vector<Pid> to_hide;
};

// Plans the session desk: reads the Dock when the settings ask to hide it (into
// `dock_was`) and picks the applications to hide.
DeskPlan plan_desk(App& app, const Config& config, Session& s) {
  std::vector<AppRef> keep;
  for (const auto& [role, ref] : role_apps(config, s.mode)) keep.push_back(ref);
  keep.insert(keep.end(), config.desk.always_allowed.begin(), config.desk.always_allowed.end());

  if (config.screens.hide_dock) s.dock_was = read_dock_autohide(app.desktop, app.processes);

  DeskPlan plan;
  plan.running = running_apps(app.desktop);
  for (const RunningApp& a : plan.running) {
    const std::vector<std::string> names{a.key, a.name};
    if (std::any_of(keep.begin(), keep.end(), [&](const AppRef& ref) { return app_matches(ref, names); }))
      continue;
    if (is_system_app(a.name) || is_system_app(a.key)) continue;
    plan.to_hide.push_back(a.pid);
  }
  return plan;
}

// Writes the crash record before the desktop changes at all, naming what is about to be
// hidden: a crash half way through still finds every change in it (showing an application
// that was not hidden yet changes nothing). Signed in, the start (and a nudging block's nudge)
// is queued once the record has landed: a launch that finds the record reports the start
// itself when it never reached the queue, while a start sent without a record would leave the
// back-end a session that nobody ends. Returns the record's bytes; `s.recorded` says whether
// they landed (a full disk leaves them, and the start with them, to the watch step).
std::string write_start_record(App& app, Session& s, const std::vector<Pid>& to_hide) {
  if (is_signed_in(app)) {
    s.start_report.emplace_back(std::in_place_type<op::Start>, s.origin, s.project.name, s.mode,
                                s.project.daily_minutes);
    if (s.block && s.block->nudge && has_cached_partner(app)) {
      s.start_report.emplace_back(std::in_place_type<op::Nudge>, nudge_payload(s.mode).dump());
    }
  }
  std::string written = recovery_json(s, to_hide);
  record_session(app, s, written);
  return written;
}

// Turns the Dock's auto-hide on when it was off and hides; the record is written again
// only when what it says changed or it has not landed yet (each write waits for the disk).
void hide_desktop(App& app, Session& s, const DeskPlan& plan, const std::string& written) {
  if (s.dock_was && !*s.dock_was) set_dock_autohide(app.desktop, app.processes, true);
  for (Pid pid : plan.to_hide) {
    for (Hidden& h : hide_app(app.desktop, pid)) s.hidden.push_back(std::move(h));
  }
  if (!s.recorded || recovery_json(s) != written) record_session(app, s);
}

void store_session(App& app, Session s) {
  {
    std::lock_guard lock(app.state.mu);
    app.state.session = std::move(s);
  }
  app.session_active.store(true);
}

// The tray, the timer and cover windows, and the page learn of the session.
void publish_start(App& app, const Config& config) {
  post_tray_refresh(app);
  post_session_windows(app, config.screens.floating_timer, config.screens.others);
  emit_session(app, status_snapshot(app));
}

// ---- the end's steps

// Takes the running session out of `State` (only the one started at `origin`, when given) and
// counts its end as under way.
std::optional<Session> take_session(App& app, std::optional<std::uint64_t> origin = std::nullopt) {
  std::lock_guard lock(app.state.mu);
  if (origin && (!app.state.session || app.state.session->origin != *origin)) return std::nullopt;
  return take_locked(app.state);
}

// Counts an end as over however it leaves, and wakes a start waiting for it.
struct EndingTurn {
  App& app;
  ~EndingTurn() {
    {
      std::lock_guard lock(app.state.mu);
      --app.state.ending;
    }
    app.state.ended.notify_all();
  }
};

void clear_companions(App& app) {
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

// The end of a session already taken out of `State`.
void close_session(App& app, Session s, const std::optional<std::string>& note,
                   const std::optional<std::string>& reason) {
  EndingTurn turn{app};
  app.session_active.store(false);
  const std::uint64_t now = app.clock.now_secs();
  const std::string why = end_reason(s, now, reason);

  restore_on_main(app, std::move(s.hidden));
  if (s.dock_was) set_dock_autohide(app.desktop, app.processes, *s.dock_was);

  record_session_end(app, s, why, note, now);
  clear_companions(app);
}

// The start proper, once it holds the start's turn (which it gives back however it leaves).
void run_start(App& app, Project project, Mode mode, std::optional<BlockRun> block) {
  StartTurn turn(app);
  observe("turn");

  if (auto running = take_session(app)) {
    observe("taken");
    close_session(app, std::move(*running), std::nullopt, std::nullopt);
  }
  wait_for_ends(app);
  // A session whose end did not wholly land is logged and reported before this start's record
  // takes the place of its own.
  finish_kept_ends_before_start(app);

  const Config config = load_config();
  Session s = new_session(app, std::move(project), mode, std::move(block));
  const DeskPlan plan = plan_desk(app, config, s);
  const std::string written = write_start_record(app, s, plan.to_hide);
  observe("recorded");
  hide_desktop(app, s, plan, written);
  observe("hidden");
  open_role_apps(app, config, s.project, mode, plan.running);
  const std::string banner = start_banner_text(s.project, mode);
  const std::uint64_t origin = s.origin;

  store_session(app, std::move(s));
  observe("stored");
  publish_start(app, config);
  show_banner(app, banner, kStartBannerSecs);
  if (is_signed_in(app)) spawn_sync(app);

  // An end asked while this start was under way ends its session now, and only it. Not through
  // `finish_session`: with the turn given back, a start coming meanwhile would take the ask.
  if (std::optional<AskedEnd> asked = turn.give_back(origin))
    close_session(app, std::move(asked->session), asked->ask.note, asked->ask.reason);
}

// Waits until no start and no end is under way, however long they take (the watchdog bounds
// a hung one): a start's own end closes the session it made. False when none was.
bool wait_for_starts_and_ends(App& app) {
  auto busy = [&app] { return app.start_in_progress.load() || app.state.ending > 0; };
  {
    std::lock_guard lock(app.state.mu);
    if (!busy()) return false;
  }
  observe("way out waits");
  std::unique_lock lock(app.state.mu);
  app.state.ended.wait(lock, [&] { return !busy(); });
  return true;
}

}  // namespace

void begin_session(App& app, Project project, Mode mode, std::optional<BlockRun> block) {
  if (take_start_turn(app) == Turn::taken) run_start(app, std::move(project), mode, std::move(block));
}

Status spawn_begin_session(App& app, Project project, Mode mode, std::optional<BlockRun> block) {
  // The start is under way from the moment it is asked for: an end asked right after it
  // ends the session it makes, and another start asked meanwhile is dropped.
  switch (take_start_turn(app)) {
    case Turn::taken:
      break;
    case Turn::under_way:
      return {};
    case Turn::leaving:
      return Error{kQuitting, ErrorKind::quitting};
  }
  const bool made =
      app.spawn_thread([&app, project = std::move(project), mode, block = std::move(block)]() mutable {
        run_start(app, std::move(project), mode, std::move(block));
      });
  if (!made) {
    (void)StartTurn(app).give_back(std::nullopt);
    return Error{kSpawnFailed};
  }
  return {};
}

void finish_session(App& app, std::optional<std::string> note, std::optional<std::string> reason) {
  std::optional<Session> taken;
  {
    std::lock_guard lock(app.state.mu);
    // No session while a start is under way: the end is kept for the session that start is
    // making; the first such ask wins.
    if (!app.state.session && app.start_in_progress.load() && !app.state.end_asked)
      app.state.end_asked = EndAsk{note, reason};
    taken = take_locked(app.state);
  }
  if (taken) {
    close_session(app, std::move(*taken), note, reason);
  } else {
    // Also the way out's last chance to write what an earlier end could not.
    finish_kept_ends(app);
  }
}

void await_start_over(App& app) {
  std::unique_lock lock(app.state.mu);
  app.state.ended.wait(lock, [&] { return !app.start_in_progress.load(); });
}

void finish_session_for_exit(App& app) {
  {
    std::lock_guard lock(app.state.mu);
    app.state.leaving = true;
  }
  // An end on another thread waiting for this (main) thread to put the desktop back does it
  // itself from now on.
  app.state.ended.notify_all();
  finish_session(app);
  // The session of a start that was under way, when the end above found the one it was about
  // to replace (and so asked it nothing), and what the disk would not take from the ends
  // waited for.
  if (wait_for_starts_and_ends(app)) finish_session(app);
}

void finish_session_started_at(App& app, std::uint64_t origin, std::optional<std::string> reason) {
  if (auto taken = take_session(app, origin)) close_session(app, std::move(*taken), std::nullopt, reason);
}

std::string end_reason(const Session& s, std::uint64_t now, const std::optional<std::string>& reason) {
  if (reason) return *reason;
  // Ended more than a minute before the block's end: early.
  constexpr std::uint64_t kEarlyMarginSecs = 60;
  return s.block && now + kEarlyMarginSecs < s.block->ends ? "early" : "done";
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

void set_session_observer(void (*observer)(std::string_view step)) {
  g_observer.store(observer);
}

}  // namespace quellmark
