// The one running focus session and the view of it that everybody else gets.
//
// `State` is a mutex around an optional `Session`; only the focus engine changes the
// session. Everyone else reads it through `status_snapshot`, which copies what the page
// shows (`SessionStatus`) under the lock and lets go at once.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "account/queue.hpp"  // Op
#include "config/config.hpp"
#include "platform/clock.hpp"
#include "platform/desktop.hpp"

namespace quellmark {

struct App;

// The day-plan block a session runs for.
struct BlockRun {
  std::string id;
  std::string name;
  std::optional<Instant> end_seen_at;  // when the watch step first found the block over
  std::uint64_t ends = 0;              // UNIX seconds at which the block ends
  bool nudge = false;                  // tell the partner when it starts
};

// One thing a session hid: an application (no `window`) or a minimized window. The crash
// record's entries also carry an `hwnd`, always null here (safety.cpp), which needs no member.
struct Hidden {
  std::optional<AxElement> window;  // the minimized window, retained until restored
  Pid pid = 0;
};

struct Session {
  Project project;             // a copy, as it was at the start
  Mode mode = Mode::building;  // the session's own, whatever the project's says
  std::string day;             // day key of the current segment
  // UNIX second of the start: the session's number, locally and at the back-end.
  std::uint64_t origin = 0;
  // UNIX second at which the current segment began (one segment per local day).
  std::uint64_t segment_start = 0;
  // Focused seconds credited in the current segment.
  double segment_focused = 0;
  // Focused seconds of the segments on earlier days.
  double earlier_focused = 0;
  // This project's focused seconds already in the log for the current day when the
  // session began (0 from a change of day on).
  std::uint64_t logged_today = 0;
  Instant last_tick{};  // the start, then the last watch step
  std::optional<Instant> allowed_until;
  // The full title of the window or tab now under a warning.
  std::optional<std::string> warned;
  Instant warned_at{};
  std::vector<Hidden> hidden;  // oldest first
  std::optional<BlockRun> block;
  bool away = false;
  bool paused = false;
  bool target_shown = false;
  // The Dock's auto-hide as the start found it; absent when the settings did not ask to
  // hide the Dock or its state could not be read.
  std::optional<bool> dock_was;
  // session.json holds the record as the session now stands; false while a full disk refuses
  // it, and the watch step then writes it again.
  bool recorded = false;
  // Signed in: the start's report (and a nudging block's nudge), kept back until the session's
  // crash record has first landed. A start the back-end took for a session that a crash then
  // left without a record would stay open there for good: no launch would ever end it.
  std::vector<Op> start_report;
};

// An end asked for while a start was under way, kept for the session that start makes.
struct EndAsk {
  std::optional<std::string> note;
  std::optional<std::string> reason;
};

// Lock it first: no code takes `mu` while holding another lock of the application.
struct State {
  std::mutex mu;
  std::optional<Session> session;
  // Ends that have taken their session out but not yet put the desktop back, dropped the
  // crash record and told the page: a start waits for none to be left (`ended`).
  int ending = 0;
  std::condition_variable ended;
  // Set by an end that found no session while a start was under way (see
  // `App::start_in_progress`, changed only under `mu`).
  std::optional<EndAsk> end_asked;
  // The way out has begun (`finish_session_for_exit`): no start takes its turn any more, and
  // the main thread, waiting for the start and the ends under way, runs nothing posted to it
  // meanwhile (`ended` is told when it is set).
  bool leaving = false;
};

// The running session as the page sees it.
struct SessionStatus {
  std::string project;
  Mode mode = Mode::building;
  std::uint64_t started = 0;
  std::uint64_t today_secs = 0;
  std::uint64_t session_secs = 0;
  std::string day;  // the day key the current segment counts on (not part of the page's status)
  std::uint64_t total_secs = 0;
  std::optional<std::uint32_t> target_minutes;
  bool paused = false;
  bool away = false;
  std::uint64_t allowed_secs = 0;
  std::optional<std::string> block;
  std::optional<std::uint64_t> block_ends;
};

// The status of a session at uptime `now` (pure; `status_snapshot` calls it under the lock).
SessionStatus session_status_of(const Session& s, Instant now);

// Copies the running session's status under `State`'s lock; absent without a session.
std::optional<SessionStatus> status_snapshot(App& app);

// The compact JSON object of the status, keys in the page's order; "null" without one.
std::string status_json(const std::optional<SessionStatus>& status);

// Emits `session` to every window with `status_json` as payload. Failures are ignored.
void emit_session(App& app, const std::optional<SessionStatus>& status);

// A mode as a JSON string value ("building", "planning", "studying").
nlohmann::json mode_value(Mode mode);

}  // namespace quellmark
