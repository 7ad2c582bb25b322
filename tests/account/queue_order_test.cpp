// The queue seen through the sessions that fill it: what a full disk kept back, and an end
// kept meanwhile, reach the back-end each once and in the order the sessions happened.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "account/fake_backend.hpp"
#include "account/queue.hpp"
#include "account/store.hpp"
#include "app/recovery.hpp"
#include "config/config_file.hpp"
#include "config/session_log.hpp"
#include "focus/end_records.hpp"
#include "focus/safety.hpp"
#include "focus/session.hpp"
#include "focus/watch.hpp"
#include "harness/test_app.hpp"
#include "records/file_size_limit.hpp"
#include "records/op_ids.hpp"
#include "records/read_log.hpp"
#include "records/signed_in.hpp"
#include "session/session_fixture.hpp"

namespace quellmark::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Queue writes fail while the other records still fit: the queue is made larger than the
// disk takes (through a session id of its own), the other files stay far below.
constexpr std::uint64_t kDisk = 8 * 1024;

Project project(const std::string& name) {
  Project p = desk_config().projects.front();
  p.name = name;
  return p;
}

class QueueOrderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(write_config(desk_config()));
    ASSERT_TRUE(with_queue([](Queue& q) { q.ids[1] = std::string(kDisk + 1024, 'x'); }));
    // Passes run only where the test runs them.
    t.app.account.pass_running = true;
  }
  void TearDown() override {
    set_end_observer(nullptr);
    set_flush_observer(nullptr);
  }
  // The steps of a sync pass that touch the queue.
  void pass() {
    finish_kept_ends(t.app);
    flush_queue(t.app, "access-1");
  }
  // Thesis starts, is reported, and ends five minutes later while the queue cannot grow: its
  // end is kept in memory.
  void thesis_ends_on_a_full_queue() {
    begin_session(t.app, project("Thesis"), Mode::building, std::nullopt);
    t.shell.pump();
    pass();
    t.clock.advance(300s);
    {
      FileSizeLimit disk(kDisk);
      finish_session(t.app, "first");
    }
    t.shell.pump();
  }
  // The process dies, with whatever it kept in memory, and the program is launched again.
  void killed() {
    {
      std::lock_guard lock(t.app.state.mu);
      t.app.state.session.reset();
    }
    t.app.session_active = false;
    {
      std::lock_guard lock(t.app.kept_ends.mu);
      t.app.kept_ends.ends.clear();
      t.app.kept_ends.lines.clear();
    }
    t.app.account.unqueued.clear();
    launch_recovery(t.app);
  }
  // What reached the back-end, in order: "start <project>", "end <session id>", "nudge".
  std::vector<std::string> reports() const {
    std::vector<std::string> out;
    for (const Recorded& r : backend.requests()) {
      const json body = r.json();
      if (r.target == "/rest/v1/rpc/start_session") out.push_back("start " + body.value("project", ""));
      if (r.target == "/rest/v1/rpc/end_session") out.push_back("end " + body.value("session", ""));
      if (r.target.starts_with("/rest/v1/events")) out.push_back("nudge");
    }
    return out;
  }

  TestApp t;
  FakeBackend backend;
  SignedIn account{backend.url()};
};

std::optional<FileSizeLimit> g_disk;
bool g_held = false;
std::binary_semaphore g_answered{0}, g_go_on{0};

// The first queue write of a start (the kept end's) fails; the disk has room from then on.
void space_after_the_kept_end(std::string_view step) {
  if (step == "queued") g_disk.reset();
}
// The flush stops once, after its first answer, until the test lets it go on.
void hold_first_answer(std::string_view step) {
  if (step != "answered" || g_held) return;
  g_held = true;
  g_answered.release();
  g_go_on.acquire();
}

// Thesis is reported and ends on a full disk (the end is kept); the next start's try at that
// end fails, its own start lands; then a flush sends the queue's head while the end gets in.
TEST_F(QueueOrderTest, AnEndKeptOnAFullDiskIsSentOnceBeforeTheNextSessionsStart) {
  backend.on("POST", "/rest/v1/rpc/start_session",
             std::vector<Reply>{json_reply(200, {{"id", "thesis"}}), json_reply(200, {{"id", "other"}})});
  backend.on("POST", "/rest/v1/rpc/end_session", Reply{204, "", {}});

  thesis_ends_on_a_full_queue();

  g_disk.emplace(kDisk);
  set_end_observer(space_after_the_kept_end);
  begin_session(t.app, project("Other"), Mode::building, std::nullopt);
  set_end_observer(nullptr);
  t.shell.pump();
  t.clock.advance(60s);

  g_disk.emplace(kDisk);
  g_held = false;
  set_flush_observer(hold_first_answer);
  std::thread flush([&] { flush_queue(t.app, "access-1"); });
  const bool answered = g_answered.try_acquire_for(30s);
  EXPECT_TRUE(answered) << "the flush sent nothing";
  g_disk.reset();
  finish_kept_ends(t.app);  // the watch step's turn, with space again
  g_go_on.release();
  flush.join();
  set_flush_observer(nullptr);

  for (int i = 0; i < 4; ++i) pass();
  EXPECT_EQ(reports(), (std::vector<std::string>{"start Thesis", "end thesis", "start Other"}));
  EXPECT_TRUE(load_queue().ops.empty());
}

// Thesis ends while the disk keeps its end out of the queue. With room again, whatever writes
// the queue next (here a flush) puts the end in, and it is sent and gone before the kept end's
// own next try (a watch step, a sync pass): that try queues nothing, and the end goes once.
TEST_F(QueueOrderTest, AnEndPutInAndSentByAFlushIsNotQueuedAgainByItsOwnNextTry) {
  backend.on("POST", "/rest/v1/rpc/start_session", json_reply(200, {{"id", "thesis"}}));
  backend.on("POST", "/rest/v1/rpc/end_session", Reply{204, "", {}});

  thesis_ends_on_a_full_queue();

  flush_queue(t.app, "access-1");
  for (int i = 0; i < 3; ++i) pass();
  EXPECT_EQ(reports(), (std::vector<std::string>{"start Thesis", "end thesis"}));
  EXPECT_TRUE(load_queue().ops.empty());
  EXPECT_FALSE(std::filesystem::exists(session_path())) << "the end landed wholly";
}

// A nudging block started with a partner known, on a full disk: its start and its nudge wait
// in memory and reach the queue once there is space, each once and in order.
TEST_F(QueueOrderTest, ANudgeBlocksStartAndNudgeTheDiskKeptOutAreQueuedOnceThereIsSpace) {
  backend.on("POST", "/rest/v1/rpc/start_session", json_reply(503, {{"message", "down"}}));
  with_account(t.app, [](AccountState& s) { s.partner = json{{"id", "p"}, {"name", "Sam"}}; });
  const std::uint64_t started = t.clock.now_secs();
  BlockRun block{"b1", "Morning", std::nullopt, started + 3600, true};
  {
    FileSizeLimit disk(kDisk);
    begin_session(t.app, project("Thesis"), Mode::studying, block);
  }
  t.shell.pump();
  EXPECT_TRUE(load_queue().ops.empty());

  pass();
  pass();
  // In the file's form, so that a failure shows the operations.
  EXPECT_EQ(queue_json(Queue{without_ids(load_queue().ops), {}}),
            queue_json(Queue{{op::Start{started, "Thesis", Mode::studying, 120},
                              op::Nudge{R"({"mode":"studying","started":true})"}},
                             {}}));
}

// A session started while no file can grow has no crash record yet, and no flush sends its
// start before the first watch step with room has written that record: killed before that
// step, it leaves the back-end nothing, as it leaves the history nothing; killed after it, the
// next launch logs it and ends it at the back-end too.
TEST_F(QueueOrderTest, AStartGoesToTheBackEndOnlyOnceItsCrashRecordHasLanded) {
  backend.on("POST", "/rest/v1/rpc/start_session", json_reply(200, {{"id", "thesis"}}));
  backend.on("POST", "/rest/v1/rpc/end_session", Reply{204, "", {}});
  for (const bool step : {false, true}) {
    SCOPED_TRACE(step ? "killed after a watch step with room" : "killed before any watch step");
    backend.clear();
    std::filesystem::remove(log_path());
    {
      FileSizeLimit disk(0);
      begin_session(t.app, project("Thesis"), Mode::building, std::nullopt);
      t.shell.pump();
    }
    EXPECT_FALSE(std::filesystem::exists(session_path()));
    for (int i = 0; i < 3; ++i) pass();
    EXPECT_EQ(reports(), std::vector<std::string>{}) << "a start went out before its record";
    if (step) {
      watch_tick(t.app);
      EXPECT_TRUE(std::filesystem::exists(session_path()));
      pass();
      EXPECT_EQ(reports(), std::vector<std::string>{"start Thesis"});
    }
    killed();
    for (int i = 0; i < 3; ++i) pass();
    const std::vector<std::string> reported =
        step ? std::vector<std::string>{"start Thesis", "end thesis"} : std::vector<std::string>{};
    EXPECT_EQ(reports(), reported);
    EXPECT_EQ(load_log().size(), step ? 1u : 0u);
    EXPECT_TRUE(load_queue().ops.empty());
    t.clock.advance(60s);
  }
}

// A launch on a disk that cannot take the queue finds the record of a session whose start the
// back-end took (the queue keeps the session's id): the end it keeps in memory goes alone once
// there is room, and the start never again.
TEST_F(QueueOrderTest, AnEndALaunchKeepsFromAFullQueueGoesWithoutTheStartTheBackEndHas) {
  backend.on("POST", "/rest/v1/rpc/start_session", json_reply(200, {{"id", "again"}}));
  backend.on("POST", "/rest/v1/rpc/end_session", Reply{204, "", {}});
  const std::uint64_t started = t.clock.now_secs() - 600;
  ASSERT_TRUE(with_queue([&](Queue& q) { q.ids[started] = "thesis"; }));
  ASSERT_TRUE(write_recovery_text(
      recovery_text(Recovery{"Thesis", Mode::building, started, {}, std::nullopt, started, std::nullopt})));
  {
    FileSizeLimit disk(kDisk);
    launch_recovery(t.app);
  }
  EXPECT_TRUE(std::filesystem::exists(session_path())) << "the report is still to be queued";
  for (int i = 0; i < 3; ++i) pass();
  EXPECT_EQ(reports(), std::vector<std::string>{"end thesis"});
  EXPECT_FALSE(std::filesystem::exists(session_path()));
}

}  // namespace
}  // namespace quellmark::testing
