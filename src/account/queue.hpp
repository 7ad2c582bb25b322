// The operation queue: every session start and end of a signed-in user, and a nudge when a
// nudging block starts, waits in sync-queue.json until the back-end has taken it.
//
// The file is the queue's only state. Every access takes the queue lock and reads the whole
// file; a change writes it whole (atomically) before the lock goes, a look writes nothing.
// The queue lock is never held together with the account lock, nor across a request.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "config/config.hpp"  // Mode

namespace quellmark {

struct App;

// One back-end operation. Its `id` is given when it first reaches the file and never changes:
// it tells two queued copies of the same report apart, and the back-end takes an operation
// sent again under the same id (its answer came too late, or never) only once.
namespace op {
struct Start {
  std::uint64_t local = 0;  // the session's origin (UNIX seconds of its start)
  std::string project;
  Mode mode = Mode::building;
  std::optional<std::uint32_t> target_min;
  std::string id = {};
  friend bool operator==(const Start&, const Start&) = default;
};
struct End {
  std::uint64_t local = 0;
  std::string reason;  // "done", "early" or "timeout"
  std::optional<std::string> note;
  std::uint64_t focused_sec = 0;
  std::uint64_t at = 0;  // UNIX seconds of the end
  std::string id = {};
  friend bool operator==(const End&, const End&) = default;
};
struct Nudge {
  std::string payload;  // a compact JSON value, sent as stored
  std::string id = {};
  friend bool operator==(const Nudge&, const Nudge&) = default;
};
}  // namespace op
using Op = std::variant<op::Start, op::End, op::Nudge>;

// The operation's id ("" until it reached the file).
const std::string& op_id(const Op& op);

// An operation sent, with the back-end's id for the session when it was a start it took.
struct SentOp {
  Op op;
  std::optional<std::string> session_id;
};

// The whole of sync-queue.json.
struct Queue {
  std::vector<Op> ops;                       // oldest first
  std::map<std::uint64_t, std::string> ids;  // session origin -> the back-end's session id
  friend bool operator==(const Queue&, const Queue&) = default;
};

// Sessions whose back-end id is kept; the oldest go first.
inline constexpr std::size_t kMaxSessionIds = 50;

// <data dir>/sync-queue.json, worked out afresh on each call.
std::filesystem::path queue_path();

// The file's text: compact JSON {"ops":[...],"ids":{...}}, no final line break. An operation
// without an id (a file of an earlier version) reads with none; the first change of the queue
// gives it one.
std::string queue_json(const Queue& queue);
// Reads the file's text strictly; any fault fails the whole queue.
Result<Queue> read_queue(std::string_view text);

// The queue as the file holds it, read under the queue lock; a missing or unreadable file
// reads as an empty queue. Writes nothing, so a look never sets a file aside.
Queue load_queue();

// One read-change-write of the file under the queue lock: an unreadable file reads as an
// empty queue. The file is written only when the change altered the queue or when it holds
// no readable queue (a missing one comes into being; an unreadable one is kept aside as
// sync-queue.json.bad before it is replaced). False only when a needed write failed.
bool with_queue(const std::function<void(Queue&)>& change);

// Appends one operation. Every failure is silent, and it does not see what a full disk kept
// out of the queue: the running app queues through `enqueue_ops_then` and `with_queue_then`.
void enqueue_op(const Op& op);
// Sign-out: neither operations nor ids are left, nor any the disk kept out.
void write_empty_queue(App& app);
// A sign-in of another user: the operations go (those the disk kept out too), the ids stay.
void drop_queued_ops(App& app);

// The back-end's id of the session that started at `local`, when the queue knows it.
std::optional<std::string> session_id_for(std::uint64_t local);

// The numbers of every session the queue still knows: those of its operations (the file's and
// those a full disk kept out), of the back-end's ids it keeps and of the ends still awaited. The
// back-end knows a session by its number, so a new session must take none of them.
std::vector<std::uint64_t> queued_session_numbers(App& app);

// Sends the queued operations, oldest first, with the user's access token. A failure of kind
// `offline` keeps the operation first and ends the flush; any other outcome removes it (by its
// id, wherever the queue holds it by then). A nudge waits in its place while the partner is not
// known yet (no partner status since launch); what follows it goes meanwhile. Only one flush
// runs at a time (a second caller waits for the first). When the removal cannot be written (a
// full disk), the flush ends and this process never sends that operation again: the next flush
// only tries its removal once more, and sends nothing before it lands.
void flush_queue(App& app, const std::string& token);

// Tests only: called with "copied", "answered" and "removed" at the flush's steps, so that
// a test can stop the process between any two of them.
void set_flush_observer(void (*observer)(std::string_view step));

// `with_queue`'s change and then, still under the queue lock, `then` with whether the change
// landed (false only when a needed write failed): no flush sends what the change queued
// before `then` is done. A session's end and the records that show it ended so reach the disk
// before the back-end hears of it. `then` may save
// the settings (the end's closing note): the settings' lock is taken inside the queue's, never
// the other way round. Operations a full disk kept out of the queue go in first.
void with_queue_then(App& app, const std::function<void(Queue&)>& change,
                     const std::function<void(bool written)>& then);
// The same, appending the operations. When they cannot be written, the app keeps them and
// the next change of the queue (or flush) puts them in first.
void enqueue_ops_then(App& app, const std::vector<Op>& ops, const std::function<void(bool written)>& then);

// A session's end by `queue_end` (with `start`, as there), then `then` as in `with_queue_then`.
// When the end cannot be written, the app keeps it with the operations the disk kept out
// (once), so that the queue's next change puts it in before whatever starts next; an end that
// got in that way (and may have been sent since) counts as queued from then on.
void queue_end_then(App& app, const op::End& end, const std::function<void(bool written)>& then,
                    const std::optional<op::Start>& start = std::nullopt);

// Whether the queue holds an end of the session that started at `local`.
bool has_end(const Queue& queue, std::uint64_t local);
// Queues a session's end unless the queue holds it already: before the start of any later
// session (a start a full disk kept back reaches the queue together with later ones), so that
// the back-end hears of one session's end before the next one starts. `start`, the session's
// own start, goes just before it unless the queue holds that start or the back-end's id of the
// session (a launch's end of a session whose start went with the process that kept it).
void queue_end(Queue& queue, const op::End& end, const std::optional<op::Start>& start = std::nullopt);

// Launch only: a start (with the nudge queued beside it) that is the queue's last operation
// and not the recorded session's (`recorded`, the crash record's session, if any) was left
// by a process that died before the session's crash record landed (an earlier version queued
// the start first): nothing of that session happened, so it is dropped.
void drop_unrecorded_start(std::optional<std::uint64_t> recorded);

}  // namespace quellmark
