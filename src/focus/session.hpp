// The life of a focus session: `begin_session` turns the desktop into a session desk and
// `finish_session` gives it back. Starts always run on a thread of their own; ends run on
// the thread that asks for them.
#pragma once

#include <array>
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
struct Entry;  // config/session_log.hpp

// "Building", "Planning", "Studying": the label of a mode, also the name of an unplanned
// session of that mode.
const char* mode_label(Mode mode);

// The applications a session never hides or judges.
inline constexpr std::array<std::string_view, 14> system_apps = {"Finder",
                                                                 "System Settings",
                                                                 "loginwindow",
                                                                 "Dock",
                                                                 "Spotlight",
                                                                 "SecurityAgent",
                                                                 "UserNotificationCenter",
                                                                 "CoreServicesUIAgent",
                                                                 "ScreenSaverEngine",
                                                                 "Control Center",
                                                                 "Notification Center",
                                                                 "Passwords",
                                                                 "Quellmark",
                                                                 "quellmark"};
// The name equals one of `system_apps`, ignoring the case of ASCII letters.
bool is_system_app(std::string_view name);

inline constexpr const char* kSpawnFailed = "failed to spawn thread";
// A start asked for on the way out (its error kind is `quitting`).
inline constexpr const char* kQuitting = "Quellmark is quitting";

// Focused seconds of today's logged sessions of that project (name compared byte for byte), in
// the log as it is now.
std::uint64_t today_focused_secs(App& app, const std::string& project);
// The same for the day with key `day`, in the entries `log` read from the log.
std::uint64_t day_focused_secs(App& app, const std::string& project, const std::string& day,
                               const std::vector<Entry>& log);

// The day key a session, or its segment after midnight, that starts at `start` is filed under:
// its start's day (today's when the calendar cannot hold it).
std::string session_day(App& app, std::uint64_t start);

// The start banner's text.
std::string start_banner_text(const Project& project, Mode mode);

// Starts a session: ends the running one and waits for any end under way, hides the
// desktop, stores the session, tells the page, greets, reports. Runs on a thread of its
// own; a start that overlaps another is dropped without a trace.
void begin_session(App& app, Project project, Mode mode, std::optional<BlockRun> block);

// Starts `begin_session` on a new detached thread, the start counting as under way from
// this call on; the error sentence when the thread cannot be started, or when the way out
// has begun (`finish_session_for_exit`), which starts nothing more.
Status spawn_begin_session(App& app, Project project, Mode mode,
                           std::optional<BlockRun> block = std::nullopt);

// Writes the running session's crash record (`text`, or the session as it now stands);
// `recorded` says whether it landed. Once it has, the start's report kept back for it goes to
// the queue: the back-end hears of a session only once a crash can no longer lose it.
void record_session(App& app, Session& session, const std::string& text);
void record_session(App& app, Session& session);

// Ends the running session, if any: brings back what it hid and the Dock, reports and logs
// it, drops the crash record, keeps the closing note and clears the companions. The reason
// is "timeout" from the watch step; otherwise it is worked out ("done" or "early"). Asked
// while a start is under way and no session runs, it ends that start's session as soon as
// the start has made it. With no session to end it still writes what an earlier end could
// not.
void finish_session(App& app, std::optional<std::string> note = std::nullopt,
                    std::optional<std::string> reason = std::nullopt);

// Returns once no start is under way: its session made (and any end asked meanwhile begun), or
// the start dropped.
void await_start_over(App& app);

// The way out (an exit request, a signal, a lost display), on the main thread: from here on
// no start begins. Ends the running session as `finish_session` does; a start under way is
// waited for and the session it made ended too, as are the ends under way on other threads
// (which put the desktop back themselves meanwhile, the main thread being taken). Returns
// once nothing of a session is left to the desktop or the records.
void finish_session_for_exit(App& app);

// The watch step's ends: ends the session that started at `origin` (its `origin`) if it still
// runs, and nothing else. The step judged that session; by the time it acts, another end may
// have taken it and a new start be under way, whose session this end must not touch.
void finish_session_started_at(App& app, std::uint64_t origin,
                               std::optional<std::string> reason = std::nullopt);

// The reason an end reports: the caller's when given; else "early" for a block session
// ended more than a minute before the block's end; else "done".
std::string end_reason(const Session& session, std::uint64_t now, const std::optional<std::string>& reason);

// An unplanned session of the mode on a project named after it.
Status start_kind_session(App& app, Mode mode);

// Starts block `id` of the settings as a session (marks it handled for today first).
Status start_block(App& app, std::string_view id);

// Tests only: called with "turn", "taken" (a running session taken out to be ended),
// "recorded", "hidden" and "stored" on a start's thread after those steps, and with "way out
// waits" on the way out before it waits for a start or an end under way, so that a test can
// bring about a quit between any two of them.
void set_session_observer(void (*observer)(std::string_view step));

}  // namespace quellmark
