// The watch step: the half-second heartbeat of the focus engine.
//
// With a session it keeps the session's books (the day's split, focused time, absence, the
// tray title, the block's end, the daily target) and judges what is in front (hiding an
// application the mode does not allow, warning about and then moving away a window that is
// off the project or a distraction). Without one it shows the notice of a session that
// ended while nobody was there, prompts the day plan's blocks or a project start, and, when
// the user has switched the distraction watch on, counts distraction time and speaks up in
// the chosen tone.
#pragma once

#include <mutex>
#include <string>

#include "platform/clock.hpp"

namespace quellmark {

struct App;

// The body of the watch thread, started once at launch; never returns. Sleeps half a
// second, then runs one step, for ever.
[[noreturn]] void watch_loop(App& app);

// One step, after writing what an earlier end could not (a full disk). Reports nothing;
// nothing escapes it.
void watch_tick(App& app);

// The two branches (watch_session.cpp, watch_idle.cpp). `session_tick` is entered with
// `State` locked and a session present; it releases the lock before it ends the session.
void session_tick(App& app, std::unique_lock<std::mutex>& state);
void idle_tick(App& app);

// The seconds one step counts since the step before, on the uptime clock: at most two (a late
// step, after a busy or sleeping machine, must not credit the gap), none when the clock reads
// the same or earlier.
double step_secs(Instant last, Instant now);

// The local time of the clock as "%H:%M".
std::string local_hhmm(const Clock& clock);

}  // namespace quellmark
