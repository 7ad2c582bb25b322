// The account side's process-wide state: the signed-in account and everything learnt from
// the back-end between sync passes, behind the account lock, plus the locks that keep
// token refreshes, queue flushes and sync passes one at a time.
//
// Lock rules: the account lock is never held across a back-end request, and never together
// with the queue lock (see queue.hpp). File work on account.json happens under it, so that a
// write or removal always matches the record in memory.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "account/queue.hpp"  // SentOp
#include "base/threads.hpp"
#include "platform/clock.hpp"

namespace quellmark {

// The stored account: account.json, its keys in this order.
struct Account {
  std::string user_id;
  std::string email;
  std::string access_token;
  std::string refresh_token;
  std::uint64_t expires_at = 0;      // UNIX seconds
  std::optional<std::string> asked;  // username of the open outgoing partner request
  friend bool operator==(const Account&, const Account&) = default;
};

// What the account side knows, once loaded from account.json.
struct AccountState {
  std::optional<Account> account;
  std::optional<std::string> pending_email;    // where the last sign-in code went
  std::optional<nlohmann::json> profile;       // the user's profile row
  std::optional<nlohmann::json> partner;       // the last non-null partner status
  bool partner_answered = false;               // a partner status came since the state loaded
  std::vector<nlohmann::json> requests;        // incoming partner requests
  std::vector<std::string> carded_requests;    // request ids already offered as a card
  std::optional<std::string> uploaded_blocks;  // the block rows last uploaded and pruned
  std::optional<std::uint64_t> pushed_target;  // the daily target the back-end accepted
  std::optional<Instant> profile_refreshed_at;
  std::optional<Instant> progress_sent_at;
  std::int64_t newest_nudge_id = 0;  // 0: no baseline yet; -1: none existed then
  std::int64_t newest_phone_id = 0;
  bool online = false;
};

struct AccountSide {
  // The account lock and the record (none: not loaded yet, or dropped at sign-out).
  std::mutex mu;
  std::optional<AccountState> state;

  // One token refresh at a time: a rotating refresh token sent twice would be refused,
  // and a refusal signs the user out.
  std::mutex refresh_mu;
  // One queue flush at a time: two at once could send the same operation twice.
  std::mutex flush_mu;
  // The operation a flush sent whose removal from the queue could not be written (under
  // `flush_mu`): the back-end has it, so only its removal is left to write.
  std::optional<SentOp> unremoved;
  // Operations a full disk kept out of the queue (a session's start and nudge), oldest first,
  // under the queue lock: every later change of the queue puts them in first, so that they
  // reach the back-end before what followed them (the end that needs the start's id).
  std::vector<Op> unqueued;
  // Sessions whose end went into the queue from `unqueued` (under the queue lock): queued then,
  // and maybe sent and gone since, so the kept end's own next try must not queue it again.
  std::vector<std::uint64_t> ends_handed_over;
  // Sessions whose start this process saw the back-end take and whose end has not gone yet
  // (under the queue lock): their ids stay in the queue beyond the limit, for the end to name.
  std::set<std::uint64_t> ends_awaited;
  // The passes started on threads of their own (after a start or an end), while they run.
  InFlight passes;
  // The sync pass's lock: only ever tried, so passes never overlap and never queue up.
  std::atomic<bool> pass_running{false};
  // Ends sync_loop after its current pass (tests; the application never stops it).
  std::atomic<bool> stop_loop{false};
  // The overall limit of one back-end request.
  std::chrono::milliseconds time_limit{10'000};
};

}  // namespace quellmark
