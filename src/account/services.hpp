// What the rest of the application asks of the account side: whether a user is signed in,
// starting a sync pass, and two touches of the account state (the cached partner, the profile
// refresh's spacing). Reports are queued through queue.hpp's `enqueue_ops_then` and
// `queue_end_then`, which put what a full disk kept out of the queue first and keep what it
// still keeps out.
#pragma once

namespace quellmark {

struct App;

// True when the back-end is configured and an account is stored (loads the account state
// on first use). Never fails.
bool is_signed_in(App& app);

// Starts one detached sync pass and returns at once.
void spawn_sync(App& app);

// True when a sync pass has fetched a partner (a nudging block start queues a nudge then).
bool has_cached_partner(App& app);

// The next sync pass refreshes the profile and uploads the day plan at once.
void mark_profile_refresh_due(App& app);

}  // namespace quellmark
