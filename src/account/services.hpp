// What the rest of the application asks of the account side: whether a user is signed in,
// queueing a report for the back-end, starting a sync pass, and two touches of the account
// state (the cached partner, the profile refresh's spacing).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "config/config.hpp"  // Mode

namespace quellmark {

struct App;

// One back-end operation, queued in sync-queue.json until a sync pass sends it.
namespace op {
struct Start {
  std::uint64_t local = 0;  // the session's origin (UNIX seconds of its start)
  std::string project;
  Mode mode = Mode::building;
  std::optional<std::uint32_t> target_min;
};
struct End {
  std::uint64_t local = 0;
  std::string reason;  // "done", "early" or "timeout"
  std::optional<std::string> note;
  std::uint64_t focused_sec = 0;
  std::uint64_t at = 0;  // UNIX seconds of the end
};
struct Nudge {
  std::string payload;  // a compact JSON value, sent as stored
};
}  // namespace op
using Op = std::variant<op::Start, op::End, op::Nudge>;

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
