// What the rest of the application asks of the account side: whether a user is signed in,
// queueing a report for the back-end, starting a sync pass, and two touches of the account
// state (the cached partner, the profile refresh's spacing).
#pragma once

#include "account/queue.hpp"  // Op, enqueue_op

namespace quellmark {

struct App;

// True when the back-end is configured and an account is stored (loads the account state
// on first use). Never fails.
bool is_signed_in(App& app);

// Appends one operation to the persistent queue; every failure is silent.
void enqueue_op(const Op& op);

// Starts one detached sync pass and returns at once.
void spawn_sync(App& app);

// True when a sync pass has fetched a partner (a nudging block start queues a nudge then).
bool has_cached_partner(App& app);

// The next sync pass refreshes the profile and uploads the day plan at once.
void mark_profile_refresh_due(App& app);

}  // namespace quellmark
