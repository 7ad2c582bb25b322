// sync-queue.json and the flush.
#include "account/queue.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <semaphore>
#include <string_view>
#include <thread>

#include "account/account_app.hpp"
#include "account/client.hpp"
#include "records/file_size_limit.hpp"
#include "records/op_ids.hpp"

namespace quellmark::testing {
namespace {

using nlohmann::json;

using QueueTest = AccountTest;

TEST(QueueFile, RoundTripIsByteExact) {
  Queue q;
  q.ops = {op::Start{9, "a\"b\\c\u0001\u00e9", Mode::studying, std::nullopt, "o1"},
           op::End{9, "done", std::nullopt, 59, 70, "o2"},
           op::Nudge{R"({"started":true,"mode":"building"})", "o3"}};
  q.ids = {{10, "s10"}, {9, "s9"}};
  const std::string text = queue_json(q);
  EXPECT_EQ(
      text,
      R"({"ops":[{"op":"start","id":"o1","local":9,"project":"a\"b\\c\u0001)"
      "\u00e9"
      R"(","mode":"studying","target_min":null},)"
      R"({"op":"end","id":"o2","local":9,"reason":"done","note":null,"focused_sec":59,"at":70},)"
      R"({"op":"nudge","id":"o3","payload":{"mode":"building","started":true}}],"ids":{"9":"s9","10":"s10"}})");
  auto back = read_queue(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(queue_json(*back), text);
}

TEST(QueueFile, ReaderIsStrict) {
  const std::pair<std::string, bool> cases[] = {
      {R"({"ops":[],"ids":{}})", true},
      {R"([[],{"1":"a"}])", true},
      {R"({"ids":{},"ops":[{"local":1,"op":"start","project":"p","mode":"building"}],"x":1})", true},
      {R"({"ops":[["end",1,"done",null,5,6]],"ids":{}})", true},
      {R"({"ops":[{"op":"end","local":1,"reason":"done","focused_sec":5,"at":6,"project":"ignored"}],"ids":{}})",
       true},
      {R"({"ops":[],"ids":{"1":"a","1":"b"}})", true},  // the later value counts
      {R"({"ops":[]})", false},
      {R"({"ops":[],"ids":{},"ops":[]})", false},
      {R"({"ops":[],"ids":{"+1":"a"}})", false},
      {R"({"ops":[],"ids":{"1.5":"a"}})", false},
      {R"({"ops":[],"ids":{"x":"a"}})", false},
      {R"({"ops":[],"ids":{"1":2}})", false},
      {R"({"ops":[{"op":"start","op":"start","local":1,"project":"p","mode":"building"}],"ids":{}})", false},
      {R"({"ops":[{"op":"nudge","payload":1,"payload":2}],"ids":{}})", false},
      {R"({"ops":[{"op":"stop"}],"ids":{}})", false},
      {R"({"ops":[{"op":"nudge"}],"ids":{}})", false},
      {R"({"ops":[{"op":"nudge","payload":null,"id":7}],"ids":{}})", false},
      {R"({"ops":[{"op":"start","local":1e3,"project":"p","mode":"building"}],"ids":{}})", false},
      {R"({"ops":[{"op":"start","local":1,"project":"p","mode":"building","target_min":4294967296}],"ids":{}})",
       false},
      {R"({"ops":[["end",1,"done",5,6]],"ids":{}})", false},
      {R"({"ops":["start"],"ids":{}})", false},
      {R"({"ops":[],"ids":{}} [])", false},
  };
  for (const auto& [text, ok] : cases) EXPECT_EQ(read_queue(text).ok(), ok) << text;
  auto read = read_queue(R"({"ops":[],"ids":{"1":"a","1":"b"}})");
  EXPECT_EQ(read->ids.at(1), "b");
}

TEST_F(QueueTest, AnAppendReplacesAnUnreadableFileAndKeepsItAside) {
  home.put("sync-queue.json", "{not json");
  const Op end = op::End{5, "timeout", std::nullopt, 0, 6};
  enqueue_op(end);
  auto queue = read_queue(file("sync-queue.json"));
  ASSERT_TRUE(queue) << file("sync-queue.json");
  EXPECT_EQ(without_ids(queue->ops), std::vector<Op>{end});
  EXPECT_EQ(file("sync-queue.json.bad"), "{not json");
}

TEST_F(QueueTest, AFlushWithoutAFileWritesAnEmptyQueue) {
  flush_queue(app, "tok");
  EXPECT_EQ(file("sync-queue.json"), R"({"ops":[],"ids":{}})");
  EXPECT_EQ(backend.count(), 0u);
}

TEST_F(QueueTest, LooksAndChangesThatChangeNothingWriteNothing) {
  // Spaced out and with a key the reader ignores, so that any rewrite shows.
  const std::string stored = R"({ "ops": [], "ids": {"5": "s5"}, "x": 1 })";
  const std::pair<const char*, std::function<void()>> steps[] = {
      {"lookup", [] { EXPECT_EQ(session_id_for(5), "s5"); }},
      {"flush of an empty queue", [&] { flush_queue(app, "tok"); }},
      {"sign-in's drop of no operations", [&] { drop_queued_ops(app); }},
  };
  for (const auto& [what, step] : steps) {
    home.put("sync-queue.json", stored);
    step();
    EXPECT_EQ(file("sync-queue.json"), stored) << what;
  }

  // A lookup neither sets an unreadable file aside nor makes a missing one.
  home.put("sync-queue.json", "{not json");
  EXPECT_EQ(session_id_for(5), std::nullopt);
  EXPECT_EQ(file("sync-queue.json"), "{not json");
  EXPECT_FALSE(home.get("sync-queue.json.bad"));
  std::filesystem::remove(home.data() / "sync-queue.json");
  EXPECT_EQ(session_id_for(5), std::nullopt);
  EXPECT_FALSE(home.get("sync-queue.json"));
}

TEST_F(QueueTest, FlushSendsStartEndAndNudgeInOrder) {
  sign_in_file();
  with_account(app, [](AccountState& s) { s.partner = json{{"id", "p"}, {"name", "Sam"}}; });
  enqueue_op(op::Start{0, "Essay", Mode::planning, 25});
  enqueue_op(op::End{0, "early", "went well", 1500, 1'750'000'000});
  enqueue_op(op::Nudge{R"({"mode":"planning","started":true})", "n1"});
  backend.on("POST", "/rest/v1/rpc/start_session", json_reply(200, {{"id", "s1"}}));
  backend.on("POST", "/rest/v1/rpc/end_session", Reply{204, "", {}});
  backend.on("POST", "/rest/v1/events", json_reply(201, json::array({{{"id", 1}}})));

  flush_queue(app, "tok");
  auto sent = backend.requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].target, "/rest/v1/rpc/start_session");
  EXPECT_EQ(
      sent[0].body,
      R"({"device":null,"mode":"planning","project":"Essay","started_at":"1970-01-01T00:00:00+00:00","target_min":25})");
  EXPECT_EQ(sent[1].target, "/rest/v1/rpc/end_session");
  EXPECT_EQ(
      sent[1].body,
      R"({"device":null,"ended_at":"2025-06-15T15:06:40+00:00","focused_sec":1500,"note":"went well","reason":"early","session":"s1"})");
  EXPECT_EQ(sent[2].target, "/rest/v1/events?on_conflict=user_id,op");
  EXPECT_EQ(sent[2].body,
            R"({"kind":"nudge","op":"n1","payload":{"mode":"planning","started":true},"to_user":"p"})");
  EXPECT_EQ(sent[2].header("Prefer"), "resolution=ignore-duplicates,return=representation");
  for (const auto& r : sent) EXPECT_EQ(r.header("Authorization"), "Bearer tok");
  EXPECT_EQ(sent[0].header("Prefer"), "return=representation");
  EXPECT_EQ(sent[1].header("Prefer"), "return=representation");
  EXPECT_EQ(file("sync-queue.json"), R"({"ops":[],"ids":{"0":"s1"}})");
}

TEST_F(QueueTest, AnOfflineFailureKeepsTheHeadAndEverythingBehindIt) {
  enqueue_op(op::Start{1, "A", Mode::building, std::nullopt});
  enqueue_op(op::Start{2, "B", Mode::building, std::nullopt});
  const std::string before = file("sync-queue.json");
  backend.on("POST", "/rest/v1/rpc/start_session", json_reply(503, {{"message", "down"}}));
  flush_queue(app, "tok");
  EXPECT_EQ(backend.count(), 1u);
  EXPECT_EQ(file("sync-queue.json"), before);
}

TEST_F(QueueTest, FinalFailuresAndUnsendableOperationsAreDropped) {
  enqueue_op(op::Start{1, "A", Mode::building, std::nullopt});  // answered without a text id
  enqueue_op(op::End{1, "done", std::nullopt, 5, 6});           // so its end has no session
  enqueue_op(op::Nudge{"null"});                                // the back-end knows no partner
  enqueue_op(op::Start{2, "B", Mode::building, std::nullopt});  // refused
  enqueue_op(op::Start{4, "D", Mode::building, std::nullopt});  // refused as a duplicate
  enqueue_op(op::Start{3, "C", Mode::building, std::nullopt});  // taken
  backend.on(
      "POST", "/rest/v1/rpc/start_session",
      std::vector<Reply>{json_reply(200, {{"id", 7}}), json_reply(400, {{"message", "bad"}}),
                         json_reply(409, {{"message", "duplicate key value violates unique constraint"}}),
                         json_reply(200, {{"id", "s3"}})});
  with_account(app, [](AccountState& s) { s.partner_answered = true; });
  flush_queue(app, "tok");
  auto sent = backend.requests();
  ASSERT_EQ(sent.size(), 4u);
  for (const auto& r : sent) EXPECT_EQ(r.target, "/rest/v1/rpc/start_session");
  EXPECT_EQ(file("sync-queue.json"), R"({"ops":[],"ids":{"3":"s3"}})");
}

TEST_F(QueueTest, TheFiftyFirstSessionIdEvictsTheOldestWhoseEndHasGone) {
  Queue q;
  for (std::uint64_t i = 1; i <= 50; ++i) q.ids[i * 10] = std::string("s").append(std::to_string(i));
  q.ops.push_back(op::Start{5, "A", Mode::building, std::nullopt});
  home.put("sync-queue.json", queue_json(q));
  backend.on("POST", "/rest/v1/rpc/start_session", json_reply(200, {{"id", "new"}}));
  flush_queue(app, "tok");
  auto after = read_queue(file("sync-queue.json"));
  ASSERT_TRUE(after);
  ASSERT_EQ(after->ids.size(), 50u);
  // The newest entry has the smallest number, but its end is still to go: the oldest other goes.
  EXPECT_EQ(after->ids.at(5), "new");
  EXPECT_EQ(after->ids.count(10), 0u);

  q.ops = {op::Start{1000, "B", Mode::building, std::nullopt}};
  home.put("sync-queue.json", queue_json(q));
  flush_queue(app, "tok");
  after = read_queue(file("sync-queue.json"));
  EXPECT_EQ(after->ids.size(), 50u);
  EXPECT_EQ(after->ids.count(10), 0u);
  EXPECT_EQ(after->ids.at(1000), "new");
}

// More than fifty starts sent before any of their ends: every end still names its session, then
// the ids go back to fifty. The ends reach the queue after the starts went (kept back by this
// process), or were queued behind them before (a launch finding what an earlier one left).
TEST_F(QueueTest, EverySessionTheBackEndStartedGetsItsEndHoweverManyStartsWentFirst) {
  constexpr std::uint64_t kSessions = 60;
  for (const bool ends_queued_first : {false, true}) {
    SCOPED_TRACE(ends_queued_first ? "the ends queued behind the starts"
                                   : "the ends queued once the starts went");
    backend.clear();
    with_queue([](Queue& q) { q = Queue{}; });
    backend.fallback([](const Recorded& r) {
      if (r.target == "/rest/v1/rpc/start_session")
        return json_reply(200, {{"id", "s" + r.json()["started_at"].get<std::string>()}});
      return Reply{204, "", {}};
    });
    const std::uint64_t base = ends_queued_first ? 1000 : 0;
    for (std::uint64_t i = 1; i <= kSessions; ++i)
      enqueue_op(op::Start{base + i, "A", Mode::building, std::nullopt});
    const auto queue_ends = [&] {
      for (std::uint64_t i = 1; i <= kSessions; ++i)
        enqueue_op(op::End{base + i, "done", std::nullopt, 60, 5000 + i});
    };
    if (ends_queued_first) {
      queue_ends();
    } else {
      flush_queue(app, "tok");
      ASSERT_EQ(backend.requests_to("/rest/v1/rpc/start_session").size(), kSessions);
      queue_ends();
    }
    flush_queue(app, "tok");

    const auto starts = backend.requests_to("/rest/v1/rpc/start_session");
    const auto ends = backend.requests_to("/rest/v1/rpc/end_session");
    ASSERT_EQ(starts.size(), kSessions);
    ASSERT_EQ(ends.size(), kSessions);
    for (std::size_t k = 0; k < kSessions; ++k)
      EXPECT_EQ(ends[k].json()["session"], "s" + starts[k].json()["started_at"].get<std::string>()) << k;

    // With every end gone, the next start takes the ids back to the fifty newest.
    enqueue_op(op::Start{base + kSessions + 1, "A", Mode::building, std::nullopt});
    flush_queue(app, "tok");
    auto after = read_queue(file("sync-queue.json"));
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->ops.empty());
    ASSERT_EQ(after->ids.size(), kMaxSessionIds);
    EXPECT_EQ(after->ids.begin()->first, base + kSessions + 1 - kMaxSessionIds + 1);
  }

  // A launch that finds more ids than fifty, their sessions' ends queued behind a start: the
  // start's id joins them, and no end loses the id it needs.
  backend.clear();
  Queue left;
  left.ops.push_back(op::Start{3000, "A", Mode::building, std::nullopt});
  for (std::uint64_t i = 1; i <= kSessions; ++i) {
    left.ids[2000 + i] = "t" + std::to_string(i);
    left.ops.push_back(op::End{2000 + i, "timeout", std::nullopt, 0, 5000});
  }
  home.put("sync-queue.json", queue_json(left));
  flush_queue(app, "tok");
  const auto ends = backend.requests_to("/rest/v1/rpc/end_session");
  ASSERT_EQ(ends.size(), kSessions);
  for (std::size_t k = 0; k < kSessions; ++k)
    EXPECT_EQ(ends[k].json()["session"], "t" + std::to_string(k + 1));
}

// A disk too full for the removal of what was sent: this process sends it once however many
// passes run, a relaunch at most once more, and with space again only its removal is written
// before the rest of the queue goes.
TEST_F(QueueTest, WhatWasSentIsNotSentAgainWhileItsRemovalCannotBeWritten) {
  sign_in_file();
  backend.on("POST", "/rest/v1/rpc/end_session", Reply{204, "", {}});
  backend.on("POST", "/rest/v1/events", json_reply(201, json::array({{{"id", 1}}})));
  backend.on("POST", "/rest/v1/rpc/start_session", json_reply(200, {{"id", "s2"}}));
  const struct {
    const char* what;
    Op head;
    const char* route;
  } cases[] = {
      {"an end", op::End{1, "done", "went well", 60, 1'750'000'000}, "/rest/v1/rpc/end_session"},
      {"a nudge", op::Nudge{R"({"mode":"building","started":true})"}, "/rest/v1/events"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    backend.clear();
    Queue queue;
    queue.ids[1] = "s1";
    queue.ops = {c.head, op::Start{2, "B", Mode::building, std::nullopt, "o2"}};
    std::visit([](auto& head) { head.id = "o1"; }, queue.ops.front());
    home.put("sync-queue.json", queue_json(queue));
    auto passes_on_a_full_disk = [&](App& process) {
      with_account(process, [](AccountState& s) { s.partner = json{{"id", "p"}, {"name", "Sam"}}; });
      testing::FileSizeLimit disk(0);
      for (int pass = 0; pass < 3; ++pass) flush_queue(process, "tok");
    };
    auto sent = [&](const char* route) { return backend.requests_to(route).size(); };

    App first{shell, desktop, clock, http, processes};
    passes_on_a_full_disk(first);
    EXPECT_EQ(sent(c.route), 1u);
    EXPECT_EQ(sent("/rest/v1/rpc/start_session"), 0u) << "nothing behind it goes first";
    App relaunched{shell, desktop, clock, http, processes};
    passes_on_a_full_disk(relaunched);
    EXPECT_EQ(sent(c.route), 2u);

    flush_queue(relaunched, "tok");
    EXPECT_EQ(sent(c.route), 2u);
    EXPECT_EQ(sent("/rest/v1/rpc/start_session"), 1u);
    EXPECT_EQ(file("sync-queue.json"), R"({"ops":[],"ids":{"1":"s1","2":"s2"}})");
  }
}

// The flush waits at its "answered" step until the test lets it go on.
std::binary_semaphore g_answered{0}, g_go_on{0};
void hold_when_answered(std::string_view step) {
  if (step != "answered") return;
  g_answered.release();
  g_go_on.acquire();
}

// A start the disk could not take waits in memory and goes in first with the queue's next
// change; signing out, or another user signing in, drops it with the queue.
TEST_F(QueueTest, OperationsTheDiskKeptOutGoInFirstAndLeaveWithTheQueue) {
  const Op first = op::Start{1, "A", Mode::building, std::nullopt};
  const Op second = op::Start{2, "B", Mode::studying, 30};
  const std::pair<const char*, std::function<void()>> drops[] = {
      {"sign-out", [&] { write_empty_queue(app); }},
      {"another user's sign-in", [&] { drop_queued_ops(app); }},
  };
  for (const auto& [what, drop] : drops) {
    SCOPED_TRACE(what);
    std::filesystem::remove(home.data() / "sync-queue.json");
    bool landed = true;
    {
      FileSizeLimit disk(0);
      enqueue_ops_then(app, {first}, [&](bool written) { landed = written; });
    }
    EXPECT_FALSE(landed);
    enqueue_ops_then(app, {second}, [&](bool written) { landed = written; });
    EXPECT_TRUE(landed);
    EXPECT_EQ(without_ids(load_queue().ops), (std::vector<Op>{first, second}));

    {
      FileSizeLimit disk(0);
      enqueue_ops_then(app, {first}, [](bool) {});
    }
    drop();
    enqueue_ops_then(app, {second}, [](bool) {});
    EXPECT_EQ(without_ids(load_queue().ops), std::vector<Op>{second});
  }
}

// While a start is on its way, an earlier session's kept end is placed before it: the start is
// removed once answered and not sent again, and the end follows.
TEST_F(QueueTest, AnEndPlacedBeforeAnOperationOnItsWayDoesNotGetItSentAgain) {
  Queue queue;
  queue.ids[1] = "s1";
  queue.ops = {op::Start{2, "B", Mode::building, std::nullopt}};
  home.put("sync-queue.json", queue_json(queue));
  backend.on("POST", "/rest/v1/rpc/start_session", json_reply(200, {{"id", "s2"}}));
  backend.on("POST", "/rest/v1/rpc/end_session", Reply{204, "", {}});
  set_flush_observer(hold_when_answered);
  std::thread flush([&] { flush_queue(app, "tok"); });
  const bool answered = g_answered.try_acquire_for(std::chrono::seconds(30));
  EXPECT_TRUE(answered) << "the flush never got an answer";
  if (answered) {
    ASSERT_TRUE(with_queue([](Queue& q) { queue_end(q, op::End{1, "done", std::nullopt, 60, 70}); }));
    EXPECT_TRUE(std::holds_alternative<op::End>(load_queue().ops.front()));
    set_flush_observer(nullptr);
    g_go_on.release();
  }
  flush.join();
  set_flush_observer(nullptr);
  flush_queue(app, "tok");
  EXPECT_EQ(backend.requests_to("/rest/v1/rpc/start_session").size(), 1u);
  EXPECT_EQ(backend.requests_to("/rest/v1/rpc/end_session").size(), 1u);
  EXPECT_EQ(file("sync-queue.json"), R"({"ops":[],"ids":{"1":"s1","2":"s2"}})");
}

// An answer after the time limit counts as none: the nudge stays and goes again, every time
// under the id the file holds for it (a queue of an earlier version, without ids, gets one
// before anything is sent), so that the back-end can take it once.
TEST_F(QueueTest, ANudgeAnsweredTooLateGoesAgainUnderOneId) {
  sign_in_file();
  with_account(app, [](AccountState& s) { s.partner = json{{"id", "p"}, {"name", "Sam"}}; });
  home.put("sync-queue.json",
           R"({"ops":[{"op":"nudge","payload":{"mode":"building","started":true}}],"ids":{}})");
  app.account.time_limit = std::chrono::milliseconds(200);
  const Reply late{201, R"([{"id":1}])", std::chrono::milliseconds(600)};
  backend.on("POST", "/rest/v1/events", std::vector<Reply>{late, late, Reply{201, "[]", {}}});
  for (int pass = 0; pass < 3; ++pass) flush_queue(app, "tok");
  const auto sent = backend.requests_to("/rest/v1/events");
  ASSERT_EQ(sent.size(), 3u);
  const std::string id = sent[0].json().value("op", "");
  EXPECT_EQ(id.size(), 32u) << sent[0].body;
  for (const auto& r : sent) EXPECT_EQ(r.json().value("op", ""), id) << r.body;
  EXPECT_EQ(file("sync-queue.json"), R"({"ops":[],"ids":{}})");
}

// A queue an earlier version wrote has no ids: an operation of it goes out only once the file
// holds the id it goes under, or a send repeated after a relaunch would come under another id
// and nudge the partner twice. While the disk cannot take the ids, nothing is sent.
TEST_F(QueueTest, AnOperationWithoutAnIdGoesOutOnlyOnceItsIdIsWritten) {
  sign_in_file();
  with_account(app, [](AccountState& s) { s.partner = json{{"id", "p"}, {"name", "Sam"}}; });
  home.put("sync-queue.json",
           R"({"ops":[{"op":"nudge","payload":{"mode":"building","started":true}}],"ids":{}})");
  backend.on("POST", "/rest/v1/events", json_reply(201, json::array({{{"id", 1}}})));
  {
    testing::FileSizeLimit disk(0);
    for (int pass = 0; pass < 3; ++pass) flush_queue(app, "tok");
  }
  EXPECT_EQ(backend.requests_to("/rest/v1/events").size(), 0u);
  flush_queue(app, "tok");
  const auto sent = backend.requests_to("/rest/v1/events");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].json().value("op", "").size(), 32u) << sent[0].body;
  EXPECT_EQ(file("sync-queue.json"), R"({"ops":[],"ids":{}})");
}

TEST_F(QueueTest, AQueueRewrittenDuringASendLosesNothingElse) {
  enqueue_op(op::Start{1, "A", Mode::building, std::nullopt});
  backend.on("POST", "/rest/v1/rpc/start_session", json_reply(200, {{"id", "s1"}}));
  set_flush_observer(hold_when_answered);
  std::thread flush([&] { flush_queue(app, "tok"); });
  // The start has been sent and answered, and is not removed yet. A flush that never gets
  // there fails the test and is still joined: a thread left running would end the program.
  const bool answered = g_answered.try_acquire_for(std::chrono::seconds(30));
  EXPECT_TRUE(answered) << "the flush never got an answer";
  if (answered) {
    // Sign-out empties the queue; then another session's end is queued.
    write_empty_queue(app);
    enqueue_op(op::End{2, "done", std::nullopt, 5, 6});
    g_go_on.release();
  }
  flush.join();
  set_flush_observer(nullptr);
  auto after = read_queue(file("sync-queue.json"));
  ASSERT_TRUE(after);
  ASSERT_EQ(after->ops.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<op::End>(after->ops[0]));
}

// An end queued late (kept back, or by a launch) goes just after its own start, before the start
// of the session that came next, whichever of the two numbers is larger: the back-end hears of
// one session's end before the next one starts.
TEST(QueueOrder, AnEndGoesBeforeTheNextSessionsStartWhateverTheNumbers) {
  const auto start = [](std::uint64_t n) { return Op{op::Start{n, "A", Mode::building, std::nullopt}}; };
  const auto end = [](std::uint64_t n) { return op::End{n, "done", std::nullopt, 60, n + 60}; };
  const std::pair<std::uint64_t, std::uint64_t> numbers[] = {{1400, 5000}, {5000, 1400}};
  for (const auto& [a, b] : numbers) {
    SCOPED_TRACE(std::to_string(a) + " then " + std::to_string(b));
    Queue queued{{start(a), start(b)}, {}};
    queue_end(queued, end(a));
    EXPECT_EQ(queued.ops, (std::vector<Op>{start(a), end(a), start(b)}));
    Queue sent{{start(b)}, {{a, "s-a"}}};  // a's start went already
    queue_end(sent, end(a));
    EXPECT_EQ(sent.ops, (std::vector<Op>{end(a), start(b)}));
    Queue lost{{start(b)}, {}};  // a's start went with the process that kept it: it comes last
    queue_end(lost, end(a), std::get<op::Start>(start(a)));
    EXPECT_EQ(lost.ops, (std::vector<Op>{start(b), start(a), end(a)}));
  }
}

// The wall clock may be set back between two sessions, so their numbers fall in any order: every
// session still gets its own end, with its own time and note, and the queue empties. The
// operations reach the file as they happen, or wait in memory while the disk is full and go in
// together once it has room; or a queue of an earlier version holds an end ahead of its start.
TEST_F(QueueTest, EverySessionGetsItsEndInWhateverOrderTheirNumbersFall) {
  const std::pair<const char*, std::vector<std::uint64_t>> orders[] = {
      {"rising", {5000, 6000, 7000}},
      {"set back an hour before the second", {5000, 1400}},
      {"set back ten minutes before every other", {5000, 4400, 6000, 5400, 7000}},
      {"falling", {9000, 8000, 7000, 6000}},
  };
  backend.fallback([](const Recorded& r) {
    if (r.target == "/rest/v1/rpc/start_session")
      return json_reply(200, {{"id", "s" + r.json()["started_at"].get<std::string>()}});
    return Reply{204, "", {}};
  });
  const auto check_ends = [&](const std::vector<std::uint64_t>& numbers) {
    const auto starts = backend.requests_to("/rest/v1/rpc/start_session");
    const auto ends = backend.requests_to("/rest/v1/rpc/end_session");
    ASSERT_EQ(starts.size(), numbers.size());
    ASSERT_EQ(ends.size(), numbers.size());
    std::map<std::string, std::string> id_of;  // started_at -> session id
    for (const auto& s : starts)
      id_of[s.json()["started_at"]] = "s" + s.json()["started_at"].get<std::string>();
    for (std::size_t k = 0; k < numbers.size(); ++k) {
      const json end = ends[k].json();
      EXPECT_EQ(end["session"], id_of.at(rfc3339(numbers[k]))) << k;
      EXPECT_EQ(end["note"], "note " + std::to_string(numbers[k])) << k;
      EXPECT_EQ(end["focused_sec"], numbers[k] % 997) << k;
    }
    EXPECT_EQ(read_queue(file("sync-queue.json"))->ops, std::vector<Op>{});
  };
  // Each row's sessions are its own: this process remembers the ends it handed over.
  std::uint64_t row = 0;
  for (const bool disk_full : {false, true}) {
    for (const auto& [order, base_numbers] : orders) {
      SCOPED_TRACE(std::string(order) + (disk_full ? ", on a full disk" : ""));
      std::vector<std::uint64_t> numbers;
      ++row;
      for (const std::uint64_t n : base_numbers) numbers.push_back(row * 100'000 + n);
      backend.clear();
      with_queue([](Queue& q) { q = Queue{}; });
      {
        std::optional<FileSizeLimit> disk;
        if (disk_full) disk.emplace(0);
        for (const std::uint64_t n : numbers) {
          enqueue_ops_then(app, {op::Start{n, "A", Mode::building, std::nullopt}}, [](bool) {});
          queue_end_then(app, op::End{n, "done", "note " + std::to_string(n), n % 997, n + 1000},
                         [](bool) {});
        }
      }
      flush_queue(app, "tok");
      check_ends(numbers);
    }
  }

  SCOPED_TRACE("an end queued ahead of its start by an earlier version");
  backend.clear();
  home.put("sync-queue.json",
           R"({"ops":[["end",1400,"done","note 1400",402,2400],["start",5000,"A","building",null],)"
           R"(["end",5000,"done","note 5000",15,6000],["start",1400,"A","building",null]],"ids":{}})");
  flush_queue(app, "tok");
  const auto ends = backend.requests_to("/rest/v1/rpc/end_session");
  ASSERT_EQ(ends.size(), 2u);
  EXPECT_EQ(ends[1].json()["session"], "s" + rfc3339(1400));
  EXPECT_EQ(read_queue(file("sync-queue.json"))->ops, std::vector<Op>{});
}

}  // namespace
}  // namespace quellmark::testing
