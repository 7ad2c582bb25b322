// The sync pass: the account side's heartbeat. At start-up and 8 s after each pass it sends
// the queue, refreshes the profile when due, fetches the partner's status, reports the
// running session's progress and polls nudges and phone events.
#pragma once

namespace quellmark {

struct App;

// One pass on the caller's thread; returns at once when another pass is running. It first
// writes what an earlier end could not (a full disk), signed in or not.
void sync_pass(App& app);
// A pass at once, then one 8 s after each pass ends, until `app.account.stop_loop` is set.
void sync_loop(App& app);
// One pass on a detached thread of its own.
void spawn_sync(App& app);

// Stores the online flag; emits `partner` when it changed.
void set_online(App& app, bool online);
// Tells every window that the account or partner state changed.
void emit_partner(App& app);

}  // namespace quellmark
