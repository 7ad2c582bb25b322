// Crash safety: the crash record `session.json`, which lets the next launch undo a session
// that died, and the watchdog, which undoes it when the process still runs but its main
// thread no longer answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "config/config.hpp"
#include "focus/state.hpp"

namespace quellmark {

struct App;

// The heartbeat's period and the age (uptime seconds) at which the watchdog fires.
inline constexpr int kHeartbeatSecs = 2;
inline constexpr std::int64_t kHungSecs = 13;

// How a session ended, as its crash record keeps it from the moment its desktop is back until
// every step of the end has landed: the end report, the log line and the closing note.
struct RecordedEnd {
  std::string reason;
  std::optional<std::string> note;  // as the user gave it
  std::uint64_t focused_sec = 0;    // over all its days, for the back-end
  std::uint64_t at = 0;             // UNIX second of the end
  std::uint64_t segment_sec = 0;    // the last segment's, for its log line
  bool reported = false;            // its end is queued or was sent, or nobody was signed in
  friend bool operator==(const RecordedEnd&, const RecordedEnd&) = default;
};

// The crash record as launch recovery reads it.
struct Recovery {
  std::string project;
  Mode mode = Mode::building;
  std::uint64_t started = 0;
  std::vector<Pid> hidden;  // oldest first
  std::optional<bool> dock_was;
  std::optional<std::uint64_t> origin;
  // Present once the session has ended and its desktop is back (`hidden` is empty then and
  // `dock_was` null, so a reader that knows nothing of `end` leaves the desktop alone too).
  std::optional<RecordedEnd> end;
  friend bool operator==(const Recovery&, const Recovery&) = default;
};

// The record's bytes: compact, keys project, mode, started (the current segment's start),
// hidden, dock_was, origin, then `end` when the session has ended.
std::string recovery_text(const Recovery& record);

// The bytes for a running session's record. `also_hiding` lists applications about to be
// hidden, written after the session's own entries.
std::string recovery_json(const Session& session, const std::vector<Pid>& also_hiding = {});

// Writes record bytes made by `recovery_json` or `recovery_text` to session.json (atomically);
// creates the data folder first. False when the write failed; nothing else is told.
bool write_recovery_text(const std::string& text);

// Reads a record in its object or array form; an error for anything launch recovery must
// only remove. An `end` that does not read as the end writes it counts as absent.
Result<Recovery> read_recovery(std::string_view text);

// Removes the file; a failure is ignored.
void remove_file_at(const std::string& path);

// Main thread: stamps the heartbeat with the current uptime second.
void heartbeat(App& app);

// True when a session is active and the heartbeat is `kHungSecs` or more old.
bool watchdog_due(App& app);

// Puts the Dock and the hidden applications back from session.json without the main thread
// (through `ps` and `open -g`), then leaves a record with nothing to restore so the next
// launch still logs the session; an unusable record is removed.
void watchdog_restore(App& app);

// The watchdog thread's body: heartbeat, sleep, check; on a hang restores and ends the
// process with status 1.
[[noreturn]] void watchdog(App& app);

}  // namespace quellmark
