#include "account/queue.hpp"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <mutex>

#include <nlohmann/json.hpp>

#include "account/client.hpp"
#include "account/partner.hpp"
#include "account/store.hpp"
#include "app/app.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "base/json_values.hpp"
#include "base/text.hpp"

namespace quellmark {

namespace {

using json::Type;
using json::Value;

std::atomic<void (*)(std::string_view)> g_observer{nullptr};

void observe(std::string_view step) {
  if (auto* fn = g_observer.load()) fn(step);
}

// Leaked on purpose: detached sync threads may still flush while the process exits.
std::mutex& queue_lock() {
  static auto* mu = new std::mutex;
  return *mu;
}

// ---- reading

// A payload's text as a value: a text that does not parse counts as null.
nlohmann::json payload_value(std::string_view text) {
  nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
  return parsed.is_discarded() ? nlohmann::json() : parsed;
}

// A payload as stored and written: compact, object keys in alphabetical order (a repeated
// key keeps its last value).
std::string payload_text(std::string_view text) {
  return safe_dump(payload_value(text));
}

Status read_payload(const Value& v, std::string& out) {
  out = payload_text(json::to_text(v));
  return {};
}

// The variant's fields as a record (object form; unknown keys, `op` among them, ignored).
template <class Read>
Status read_fields(const Value& v, const char* tag, std::size_t field_count, Read read) {
  if (v.type == Type::array) {
    // [tag, every field in order] and nothing more.
    if (v.array.size() != field_count + 1)
      return Error{json::invalid_length(v.array.size(), "an operation of " + std::string(tag))};
    Value rest;
    rest.type = Type::array;
    rest.array.assign(v.array.begin() + 1, v.array.end());
    return read(rest);
  }
  return read(v);
}

Result<Op> read_op(const Value& v) {
  std::string tag;
  if (v.type == Type::object) {
    int seen = 0;
    for (const json::Member& m : v.object) {
      if (m.key != "op") continue;
      if (++seen > 1) return Error{json::duplicate_field("op")};
      if (m.value.type != Type::string) return Error{json::invalid_type(m.value, "an operation tag")};
      tag = m.value.string;
    }
    if (seen == 0) return Error{json::missing_field("op")};
  } else if (v.type == Type::array && !v.array.empty() && v.array[0].type == Type::string) {
    tag = v.array[0].string;
  } else {
    return Error{json::invalid_type(v, "an operation")};
  }

  if (tag == "start") {
    op::Start s;
    auto read = [&](const Value& r) {
      return json::read_record(
          r, "Start",
          {json::required_field("local", s.local), json::required_field("project", s.project),
           json::required_field("mode", s.mode), json::field("target_min", s.target_min),
           json::field("id", s.id)});
    };
    if (auto st = read_fields(v, "start", 4, read); !st) return std::move(st).take_error();
    return Op{std::move(s)};
  }
  if (tag == "end") {
    op::End e;
    auto read = [&](const Value& r) {
      return json::read_record(
          r, "End",
          {json::required_field("local", e.local), json::required_field("reason", e.reason),
           json::field("note", e.note), json::required_field("focused_sec", e.focused_sec),
           json::required_field("at", e.at), json::field("id", e.id)});
    };
    if (auto st = read_fields(v, "end", 5, read); !st) return std::move(st).take_error();
    return Op{std::move(e)};
  }
  if (tag == "nudge") {
    op::Nudge n;
    auto read = [&](const Value& r) {
      return json::read_record(
          r, "Nudge", {json::field_with("payload", n.payload, read_payload, true), json::field("id", n.id)});
    };
    if (auto st = read_fields(v, "nudge", 1, read); !st) return std::move(st).take_error();
    return Op{std::move(n)};
  }
  static constexpr std::string_view kTags[] = {"start", "end", "nudge"};
  return Error{json::unknown_variant(tag, kTags)};
}

// A key of `ids`: the plain decimal text of an unsigned 64-bit number.
std::optional<std::uint64_t> session_number(std::string_view key) {
  if (key.empty() || key.size() > 20) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : key) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

Status read_ids(const Value& v, std::map<std::uint64_t, std::string>& out) {
  if (v.type != Type::object) return Error{json::invalid_type(v, "a map")};
  std::map<std::uint64_t, std::string> ids;
  for (const json::Member& m : v.object) {
    auto n = session_number(m.key);
    if (!n) return Error{json::invalid_value("string \"" + m.key + "\"", "u64")};
    if (m.value.type != Type::string) return Error{json::invalid_type(m.value, "a string")};
    ids.insert_or_assign(*n, m.value.string);  // a repeated key keeps its later value
  }
  out = std::move(ids);
  return {};
}

Status read_ops(const Value& v, std::vector<Op>& out) {
  if (v.type != Type::array) return Error{json::invalid_type(v, "a sequence")};
  std::vector<Op> ops;
  for (const Value& item : v.array) {
    auto one = read_op(item);
    if (!one) return std::move(one).take_error();
    ops.push_back(std::move(*one));
  }
  out = std::move(ops);
  return {};
}

// ---- writing

void write_op(json::Writer& w, const Op& op) {
  w.begin_object();
  std::visit(
      [&w](const auto& o) {
        using T = std::decay_t<decltype(o)>;
        auto tag = [&](const char* name) {
          json::write_field(w, "op", name);
          if (!o.id.empty()) json::write_field(w, "id", o.id);
        };
        if constexpr (std::is_same_v<T, op::Start>) {
          tag("start");
          json::write_field(w, "local", o.local);
          json::write_field(w, "project", o.project);
          json::write_field(w, "mode", o.mode);
          json::write_field(w, "target_min", o.target_min);
        } else if constexpr (std::is_same_v<T, op::End>) {
          tag("end");
          json::write_field(w, "local", o.local);
          json::write_field(w, "reason", o.reason);
          json::write_field(w, "note", o.note);
          json::write_field(w, "focused_sec", o.focused_sec);
          json::write_field(w, "at", o.at);
        } else {
          tag("nudge");
          w.key("payload");
          w.raw(payload_text(o.payload));
        }
      },
      op);
  w.end_object();
}

std::string& id_of(Op& op) {
  return std::visit([](auto& o) -> std::string& { return o.id; }, op);
}

// Every operation gets its id as it first reaches the file (those of an earlier version's file
// on the queue's first change).
void give_ids(Queue& queue) {
  for (Op& op : queue.ops)
    if (std::string& id = id_of(op); id.empty()) id = random_key();
}

}  // namespace

const std::string& op_id(const Op& op) {
  return std::visit([](const auto& o) -> const std::string& { return o.id; }, op);
}

std::filesystem::path queue_path() {
  return data_file("sync-queue.json");
}

std::string queue_json(const Queue& queue) {
  json::Writer w;
  w.begin_object();
  w.key("ops");
  w.begin_array();
  for (const Op& op : queue.ops) write_op(w, op);
  w.end_array();
  w.key("ids");
  w.begin_object();
  for (const auto& [local, id] : queue.ids) json::write_field(w, std::to_string(local), id);
  w.end_object();
  w.end_object();
  return w.take();
}

Result<Queue> read_queue(std::string_view text) {
  auto tree = json::parse(text);
  if (!tree) return std::move(tree).take_error();
  const Value& v = *tree;
  Queue q;
  if (v.type == Type::array) {
    if (v.array.size() != 2)
      return Error{json::invalid_length(v.array.size(), "struct Queue with 2 elements")};
    if (auto s = read_ops(v.array[0], q.ops); !s) return std::move(s).take_error();
    if (auto s = read_ids(v.array[1], q.ids); !s) return std::move(s).take_error();
    return q;
  }
  auto status = json::read_record(
      v, "Queue",
      {json::field_with("ops", q.ops, read_ops, true), json::field_with("ids", q.ids, read_ids, true)});
  if (!status) return std::move(status).take_error();
  return q;
}

namespace {

// The file as read: its queue (empty when it has none that reads), and whether it has one.
struct Stored {
  Queue queue;
  bool readable = false;
  bool missing = false;
};

Stored read_stored(const std::filesystem::path& path) {
  Stored stored;
  if (auto text = read_file(path)) {
    if (auto read = read_queue(*text)) {
      stored.queue = std::move(*read);
      stored.readable = true;
    }
  } else {
    stored.missing = file_missing(path);
  }
  return stored;
}

// `with_queue`'s read-change-write, the queue lock already held.
bool change_queue_locked(const std::function<void(Queue&)>& change) {
  const auto path = queue_path();
  const Stored stored = read_stored(path);
  Queue queue = stored.queue;
  // Before the change, so that a copy it takes (the flush's) has the id the file gets.
  give_ids(queue);
  change(queue);
  give_ids(queue);
  if (stored.readable && queue == stored.queue) return true;
  if (!ensure_data_dir()) return false;
  if (!stored.readable && !stored.missing) (void)keep_aside(path);
  return write_file_atomic(path, queue_json(queue)).ok();
}

// `change_queue_locked` with the operations a full disk kept out put in first; they are
// forgotten once the write landed.
bool change_with_unqueued_locked(App& app, const std::function<void(Queue&)>& change) {
  std::vector<Op>& waiting = app.account.unqueued;
  const bool written = change_queue_locked([&](Queue& q) {
    q.ops.insert(q.ops.end(), waiting.begin(), waiting.end());
    change(q);
  });
  if (!written) return false;
  for (const Op& op : waiting)
    if (const auto* end = std::get_if<op::End>(&op)) app.account.ends_handed_over.push_back(end->local);
  waiting.clear();
  return true;
}

}  // namespace

Queue load_queue() {
  std::lock_guard lock(queue_lock());
  return read_stored(queue_path()).queue;
}

bool with_queue(const std::function<void(Queue&)>& change) {
  std::lock_guard lock(queue_lock());
  return change_queue_locked(change);
}

void enqueue_op(const Op& op) {
  with_queue([&](Queue& q) { q.ops.push_back(op); });
}

void write_empty_queue(App& app) {
  std::lock_guard lock(queue_lock());
  app.account.unqueued.clear();
  app.account.ends_awaited.clear();
  (void)change_queue_locked([](Queue& q) { q = Queue{}; });
}

void drop_queued_ops(App& app) {
  std::lock_guard lock(queue_lock());
  app.account.unqueued.clear();
  app.account.ends_awaited.clear();
  (void)change_queue_locked([](Queue& q) { q.ops.clear(); });
}

std::optional<std::string> session_id_for(std::uint64_t local) {
  const Queue queue = load_queue();
  if (auto it = queue.ids.find(local); it != queue.ids.end()) return it->second;
  return std::nullopt;
}

std::vector<std::uint64_t> queued_session_numbers(App& app) {
  std::lock_guard lock(queue_lock());
  const Queue queue = read_stored(queue_path()).queue;
  std::vector<std::uint64_t> numbers;
  auto add_ops = [&](const std::vector<Op>& ops) {
    for (const Op& op : ops) {
      if (const auto* s = std::get_if<op::Start>(&op)) numbers.push_back(s->local);
      if (const auto* e = std::get_if<op::End>(&op)) numbers.push_back(e->local);
    }
  };
  add_ops(queue.ops);
  add_ops(app.account.unqueued);
  for (const auto& [local, id] : queue.ids) numbers.push_back(local);
  numbers.insert(numbers.end(), app.account.ends_awaited.begin(), app.account.ends_awaited.end());
  return numbers;
}

void set_flush_observer(void (*observer)(std::string_view)) {
  g_observer.store(observer);
}

namespace {

// What sending one operation came to.
struct Sent {
  bool offline = false;                   // keep it first and stop (also: it must wait)
  std::optional<std::string> session_id;  // a start the back-end took, with its id
};

// A nudge sent again under the same id is not stored again (and its answer is then empty).
constexpr std::string_view kIgnoreRepeatedEvent = "resolution=ignore-duplicates,return=representation";

Sent send_op(App& app, const std::string& token, const Op& op) {
  Sent sent;
  Result<nlohmann::json> answer = nlohmann::json();
  if (const auto* s = std::get_if<op::Start>(&op)) {
    nlohmann::json body = {{"device", nullptr},
                           {"mode", std::string(json::word(s->mode))},
                           {"project", s->project},
                           {"started_at", rfc3339(s->local)},
                           {"target_min", s->target_min ? nlohmann::json(*s->target_min) : nlohmann::json()}};
    answer = rest_request(app, "POST", "/rest/v1/rpc/start_session", body, token, kReturnRepresentation);
    if (answer)
      if (const std::string* id = json_text(*answer, "id")) sent.session_id = *id;
  } else if (const auto* e = std::get_if<op::End>(&op)) {
    auto session = session_id_for(e->local);
    if (!session) return sent;  // its start never reached the back-end: dropped unsent
    nlohmann::json body = {{"device", nullptr},
                           {"ended_at", rfc3339(e->at)},
                           {"focused_sec", e->focused_sec},
                           {"note", e->note ? nlohmann::json(*e->note) : nlohmann::json()},
                           {"reason", e->reason},
                           {"session", *session}};
    answer = rest_request(app, "POST", "/rest/v1/rpc/end_session", body, token, kReturnRepresentation);
  } else {
    const auto& n = std::get<op::Nudge>(op);
    const NudgeTarget target = nudge_target(app);
    if (!target.known) {
      sent.offline = true;  // the partner may well be there: this launch has not asked yet
      return sent;
    }
    if (!target.partner_id) return sent;  // nobody to nudge: dropped unsent
    // Under its id, which the back-end takes once: a nudge whose answer came too late and that
    // is sent again must not reach the partner twice.
    nlohmann::json event = nudge_event(*target.partner_id, payload_value(n.payload));
    event["op"] = n.id;
    answer = rest_request(app, "POST", "/rest/v1/events?on_conflict=user_id,op", event, token,
                          kIgnoreRepeatedEvent);
  }
  sent.offline = answer.error_kind() == ErrorKind::offline;
  return sent;
}

// Whether `ops` hold an operation of kind `T` of the session that started at `local`.
template <class T>
bool holds(const std::vector<Op>& ops, std::uint64_t local) {
  return std::any_of(ops.begin(), ops.end(), [&](const Op& op) {
    const auto* o = std::get_if<T>(&op);
    return o && o->local == local;
  });
}

// `start`, the session's own start, unless the queue holds it or the back-end's id of the
// session (then it went, or goes, before its end anyway).
std::optional<op::Start> start_to_queue(const Queue& queue, std::uint64_t local,
                                        const std::optional<op::Start>& start) {
  if (holds<op::Start>(queue.ops, local) || queue.ids.contains(local)) return std::nullopt;
  return start;
}

// Puts a session's end after its own start and before the next session's start, with `start`
// (its own start, which nothing queued or sent yet) just before it. The queue's order is the
// order the sessions began in; their numbers follow the wall clock, which may have been set
// back between two of them, so they say nothing of that order. A start the queue no longer
// holds went before everything queued now; one that goes in with its end comes after it all.
void place_end(std::vector<Op>& ops, const op::End& end, const std::optional<op::Start>& start) {
  const auto own = std::find_if(ops.begin(), ops.end(), [&](const Op& op) {
    const auto* s = std::get_if<op::Start>(&op);
    return s && s->local == end.local;
  });
  if (own == ops.end() && start) {
    ops.push_back(*start);
    ops.push_back(end);
    return;
  }
  const auto from = own == ops.end() ? ops.begin() : std::next(own);
  ops.insert(
      std::find_if(from, ops.end(), [](const Op& op) { return std::holds_alternative<op::Start>(op); }), end);
}

// Whether the session that started at `local` still has an end to send: one queued, one a
// full disk kept out, or one this process has not reached the queue with yet. Its id must stay.
bool end_awaited(const App& app, const Queue& q, std::uint64_t local) {
  return app.account.ends_awaited.contains(local) || holds<op::End>(q.ops, local) ||
         holds<op::End>(app.account.unqueued, local);
}

// Beyond the limit the oldest ids go, but never one whose session's end has yet to go: that end
// would be dropped unsent, and the back-end would keep the session open for good.
void trim_ids(const App& app, Queue& q) {
  for (auto it = q.ids.begin(); q.ids.size() > kMaxSessionIds && it != q.ids.end();)
    it = end_awaited(app, q, it->first) ? std::next(it) : q.ids.erase(it);
}

// Removes a sent operation from the queue and keeps the session id it was answered with, in
// one write, so that a crash cannot keep one without the other. The operation goes by its id:
// while it was sent, a kept end may have been placed before it, or sign-in or sign-out
// rewritten the queue (then it is gone and nothing is removed). `removed`: it was there to
// remove. False when the write failed.
bool remove_sent(App& app, const SentOp& sent, bool& removed) {
  return with_queue([&](Queue& q) {
    std::set<std::uint64_t>& awaited = app.account.ends_awaited;
    if (sent.session_id) {
      const std::uint64_t local = std::get<op::Start>(sent.op).local;
      q.ids.insert_or_assign(local, *sent.session_id);
      awaited.insert(local);
    }
    if (const auto* end = std::get_if<op::End>(&sent.op)) awaited.erase(end->local);
    if (sent.session_id) trim_ids(app, q);
    const auto it =
        std::find_if(q.ops.begin(), q.ops.end(), [&](const Op& op) { return op_id(op) == op_id(sent.op); });
    removed = it != q.ops.end();
    if (removed) q.ops.erase(it);
  });
}

}  // namespace

void flush_queue(App& app, const std::string& token) {
  std::lock_guard one_flush(app.account.flush_mu);
  // An operation sent before whose removal could not be written is not sent again: only the
  // removal is, and nothing behind it goes before that lands.
  if (std::optional<SentOp>& unremoved = app.account.unremoved; unremoved) {
    bool removed = false;
    if (!remove_sent(app, *unremoved, removed)) return;
    unremoved.reset();
  }
  // What a full disk kept out of the queue goes in now that there may be room again.
  {
    std::lock_guard lock(queue_lock());
    if (!app.account.unqueued.empty()) (void)change_with_unqueued_locked(app, [](Queue&) {});
  }
  for (;;) {
    // A copy of the oldest operation that can go: a nudge waits, in its place, until this
    // launch knows the partner, and an end until its start has gone; neither holds back what
    // is behind it. The copy changes nothing, so
    // it writes only where the file holds no readable queue (a flush leaves one behind) or
    // operations without their ids.
    const bool nudges_wait = !nudge_target(app).known;
    std::optional<Op> head;
    const bool landed = with_queue([&](Queue& q) {
      const auto next = std::find_if(q.ops.begin(), q.ops.end(), [&](const Op& op) {
        if (nudges_wait && std::holds_alternative<op::Nudge>(op)) return false;
        // An end whose start is still to go waits for it: sent first, it would be dropped as the
        // end of a session the back-end never had. (A queue written before ends followed their
        // own starts may hold one ahead of it.)
        const auto* end = std::get_if<op::End>(&op);
        return !end ||
               !(holds<op::Start>(q.ops, end->local) || holds<op::Start>(app.account.unqueued, end->local));
      });
      if (next != q.ops.end()) head = *next;
    });
    // An operation goes out only under the id the file holds for it: one an earlier version
    // queued gets its id written first.
    if (!head || !landed) return;
    observe("copied");

    Sent sent = send_op(app, token, *head);
    if (sent.offline) return;
    observe("answered");

    SentOp done{std::move(*head), std::move(sent.session_id)};
    bool removed = false;
    if (!remove_sent(app, done, removed)) {
      // Sending it again would repeat it at the back-end (a partner nudged on every pass).
      app.account.unremoved = std::move(done);
      return;
    }
    if (!removed) return;
    observe("removed");
  }
}

void with_queue_then(App& app, const std::function<void(Queue&)>& change,
                     const std::function<void(bool written)>& then) {
  std::lock_guard lock(queue_lock());
  then(change_with_unqueued_locked(app, change));
}

void enqueue_ops_then(App& app, const std::vector<Op>& ops, const std::function<void(bool written)>& then) {
  std::lock_guard lock(queue_lock());
  const bool written =
      change_with_unqueued_locked(app, [&](Queue& q) { q.ops.insert(q.ops.end(), ops.begin(), ops.end()); });
  // Kept for the next change of the queue: without its start, the session's end could not be
  // reported at all.
  if (!written) app.account.unqueued.insert(app.account.unqueued.end(), ops.begin(), ops.end());
  then(written);
}

void queue_end_then(App& app, const op::End& end, const std::function<void(bool written)>& then,
                    const std::optional<op::Start>& start) {
  std::lock_guard lock(queue_lock());
  const std::vector<std::uint64_t>& handed = app.account.ends_handed_over;
  if (std::find(handed.begin(), handed.end(), end.local) != handed.end()) {
    then(true);
    return;
  }
  // What the file and the kept operations hold together, before the end goes in: kept back, the
  // end joins the kept operations alone, and its start goes with it only when neither the file
  // nor the back-end has it.
  bool had_end = false;
  std::optional<op::Start> missing_start;
  const bool written = change_with_unqueued_locked(app, [&](Queue& q) {
    had_end = has_end(q, end.local);
    missing_start = start_to_queue(q, end.local, start);
    queue_end(q, end, start);
  });
  if (!written && !had_end) place_end(app.account.unqueued, end, missing_start);
  then(written);
}

bool has_end(const Queue& queue, std::uint64_t local) {
  return holds<op::End>(queue.ops, local);
}

void queue_end(Queue& queue, const op::End& end, const std::optional<op::Start>& start) {
  if (has_end(queue, end.local)) return;
  place_end(queue.ops, end, start_to_queue(queue, end.local, start));
}

void drop_unrecorded_start(std::optional<std::uint64_t> recorded) {
  with_queue([&](Queue& q) {
    auto start = q.ops.end();
    if (start != q.ops.begin() && std::holds_alternative<op::Nudge>(*std::prev(start))) --start;
    if (start == q.ops.begin()) return;
    const auto* s = std::get_if<op::Start>(&*std::prev(start));
    if (!s || s->local == recorded) return;
    q.ops.erase(std::prev(start), q.ops.end());
  });
}

}  // namespace quellmark
