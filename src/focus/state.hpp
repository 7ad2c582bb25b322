// The one running focus session and the view of it that everybody else gets.
//
// `State` is a mutex around an optional `Session`; only the focus engine changes the
// session. Everyone else reads it through `status_snapshot`, which copies what the page
// shows (`SessionStatus`) under the lock and lets go at once.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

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
  Project project;
  Mode mode = Mode::building;
  std::string day;  // day key of the current segment
  std::uint64_t origin = 0;
  std::uint64_t segment_start = 0;
  double segment_focused = 0;
  double earlier_focused = 0;
  std::uint64_t logged_today = 0;
  Instant last_tick{};
  std::optional<Instant> allowed_until;
  std::optional<std::string> warned;
  Instant warned_at{};
  std::vector<Hidden> hidden;
  std::optional<BlockRun> block;
  bool away = false;
  bool paused = false;
  bool target_shown = false;
  std::optional<bool> dock_was;
};

// Lock it first: no code takes `mu` while holding another lock of the application.
struct State {
  std::mutex mu;
  std::optional<Session> session;
};

// The running session as the page sees it.
struct SessionStatus {
  std::string project;
  Mode mode = Mode::building;
  std::uint64_t started = 0;
  std::uint64_t today_secs = 0;
  std::uint64_t session_secs = 0;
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
