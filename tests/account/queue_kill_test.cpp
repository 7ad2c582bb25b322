// A flush killed with SIGKILL between any two of its steps loses no operation; one is sent
// again only when the kill fell after the back-end had it and before its removal was
// written. Real processes: the child flushes and stops at each step until told to go on.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <map>

#include "account/fake_backend.hpp"
#include "account/queue.hpp"
#include "records/paused_child.hpp"
#include "records/temp_home.hpp"

namespace quellmark::testing {
namespace {

using namespace std::chrono_literals;

// The five operations of every trial and how to recognise their requests.
Queue initial_queue() {
  Queue q;
  q.ops = {op::Start{100, "A", Mode::building, 30}, op::Start{200, "B", Mode::studying, std::nullopt},
           op::End{100, "done", std::nullopt, 60, 160}, op::Nudge{R"({"mode":"studying","started":true})"},
           op::End{200, "early", "n", 30, 260}};
  return q;
}

int op_of(const Recorded& r) {
  auto body = r.json();
  if (r.target == "/rest/v1/rpc/start_session") return body["project"] == "A" ? 0 : 1;
  if (r.target == "/rest/v1/rpc/end_session") return body["session"] == "s-A" ? 2 : 4;
  if (r.target.starts_with("/rest/v1/events")) return 3;
  return -1;
}

TEST(QueueKill, NoOperationIsLostAndOnlyAnsweredOnesAreSentAgain) {
  TempHome home;
  FakeBackend backend;
  backend.configure();
  std::atomic<bool> hold{false};
  // Starts are idempotent per project, as the back-end's are per start time.
  backend.fallback([&](const Recorded& r) {
    Reply reply{204, "", hold.load() ? 400ms : 0ms};
    if (r.target == "/rest/v1/rpc/start_session") {
      reply.status = 200;
      reply.body = nlohmann::json{{"id", "s-" + r.json()["project"].get<std::string>()}}.dump();
    }
    return reply;
  });

  constexpr int kOps = 5;
  constexpr int kSteps = kOps * 3;        // copied, answered, removed per operation
  constexpr int kPoints = kSteps + kOps;  // and one kill while each request is in flight
  int trials = 0, lost = 0, sent_again = 0, sent_again_unexpected = 0;
  for (int round = 0; round < 3; ++round) {
    for (int point = 0; point < kPoints; ++point) {
      ++trials;
      home.put("sync-queue.json", queue_json(initial_queue()));
      backend.clear();
      // Which operation a duplicate is expected for: the kill fell after the back-end had it
      // (its answer, or its request in flight) and before its removal was written.
      int expected_again = -1;
      {
        PausedChild child = PausedChild::start(QUEUE_FLUSH_CHILD, true);
        bool killed = false;
        if (point < kSteps) {
          for (int step = 0; step <= point; ++step) {
            std::string seen = child.line();
            ASSERT_FALSE(seen.empty()) << "the child ended before step " << point;
            if (step < point) child.go();
          }
          if (point % 3 == 1) expected_again = point / 3;
          killed = true;
        } else {
          int target = point - kSteps;
          for (int step = 0; step < target * 3 + 1; ++step) {
            ASSERT_FALSE(child.line().empty());
            if (step < target * 3) child.go();
          }
          // The child is at operation `target`'s "copied": let its request reach the
          // back-end, which holds the answer, and kill it while it waits.
          hold = true;
          std::size_t before = backend.count();
          child.go();
          for (int i = 0; i < 400 && backend.count() == before; ++i) std::this_thread::sleep_for(5ms);
          ASSERT_GT(backend.count(), before);
          expected_again = target;
          killed = true;
        }
        child.finish(killed);
        hold = false;
      }
      {
        PausedChild again = PausedChild::start(QUEUE_FLUSH_CHILD, false);
        while (!again.line().empty()) {
        }
        int status = again.finish(false);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      }
      auto after = read_queue(home.get("sync-queue.json").value_or(""));
      ASSERT_TRUE(after) << "point " << point;
      EXPECT_TRUE(after->ops.empty()) << "point " << point;

      int sends[kOps] = {0, 0, 0, 0, 0};
      for (const Recorded& r : backend.requests()) {
        int i = op_of(r);
        ASSERT_GE(i, 0) << r.target;
        ++sends[i];
      }
      for (int i = 0; i < kOps; ++i) {
        if (sends[i] == 0) ++lost;
        if (sends[i] > 1) {
          ++sent_again;
          if (i != expected_again) ++sent_again_unexpected;
        }
        EXPECT_LE(sends[i], 2) << "point " << point << " op " << i;
      }
    }
  }
  std::printf("kill trials: %d, lost: %d, sent again: %d (unexpected: %d)\n", trials, lost, sent_again,
              sent_again_unexpected);
  EXPECT_GE(trials, 50);
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(sent_again_unexpected, 0);
}

}  // namespace
}  // namespace quellmark::testing
