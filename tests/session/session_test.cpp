// Session start and end on the simulated desktop.
#include <gtest/gtest.h>

#include "focus/safety.hpp"
#include "focus/session.hpp"
#include "session/session_fixture.hpp"

namespace quellmark {
namespace {

using testing::SessionTest;

Project thesis() {
  return testing::desk_config().projects.front();
}

std::vector<std::string> log_lines() {
  auto text = read_file(log_path());
  std::vector<std::string> lines;
  if (!text) return lines;
  std::size_t at = 0;
  while (at < text->size()) {
    auto nl = text->find('\n', at);
    lines.push_back(text->substr(at, nl - at));
    at = nl + 1;
  }
  return lines;
}

TEST_F(SessionTest, ABuildingSessionHidesOnlyWhatItMustAndTheEndPutsEverythingBack) {
  const std::uint64_t now = t.clock.now_secs();
  begin_session(t.app, thesis(), Mode::building, std::nullopt);
  t.shell.pump();

  EXPECT_TRUE(t.desktop.is_hidden(11));  // Slack
  for (Pid kept : {10, 12, 13}) EXPECT_FALSE(t.desktop.is_hidden(kept)) << kept;
  EXPECT_TRUE(t.desktop.dock_autohide());
  const std::string s = std::to_string(now);
  EXPECT_EQ(record(), R"({"project":"Thesis","mode":"building","started":)" + s +
                          R"(,"hidden":[{"pid":11,"hwnd":null}],"dock_was":false,"origin":)" + s + "}");
  // The editor opens the folder although it runs; the running browser is left alone.
  EXPECT_EQ(t.processes.call_lines(),
            (std::vector<std::string>{
                "spawn /usr/bin/open -a /Applications/Visual Studio Code.app /home/u/thesis"}));
  ASSERT_TRUE(status_snapshot(t.app));
  EXPECT_TRUE(t.app.session_active.load());
  EXPECT_EQ(events("session"), 1);
  EXPECT_EQ(t.shell.events_of("banner").back().second,
            "Thesis \u00b7 Building \u00b7 \u2303\u2325\u2318E to stop");

  t.clock.advance(std::chrono::seconds(90));
  finish_session(t.app, std::string("  chapter 2 \n"));
  t.shell.pump();
  EXPECT_FALSE(t.desktop.is_hidden(11));
  EXPECT_FALSE(t.desktop.dock_autohide());
  EXPECT_FALSE(t.app.session_active.load());
  EXPECT_EQ(record(), "<none>");
  EXPECT_EQ(log_lines(), (std::vector<std::string>{R"({"project":"Thesis","mode":"building","start":)" + s +
                                                   R"(,"end":)" + std::to_string(now + 90) +
                                                   R"(,"focused_secs":0,"note":"chapter 2"})"}));
  EXPECT_EQ(load_config().projects.front().resume_note, "chapter 2");
  EXPECT_EQ(t.shell.events_of("main").back().second, nullptr);

  // A note of blanks logs null and keeps the stored note; the greeting then uses it.
  begin_session(t.app, load_config().projects.front(), Mode::building, std::nullopt);
  t.shell.pump();
  EXPECT_EQ(t.shell.events_of("banner").back().second,
            "Last time: chapter 2 \u00b7 \u2303\u2325\u2318E to stop");
  finish_session(t.app, std::string(" \t "));
  t.shell.pump();
  ASSERT_EQ(log_lines().size(), 2u);
  EXPECT_NE(log_lines()[1].find(R"("note":null)"), std::string::npos) << log_lines()[1];
  EXPECT_EQ(load_config().projects.front().resume_note, "chapter 2");
}

TEST_F(SessionTest, EndingWithoutASessionChangesNothing) {
  finish_session(t.app, std::string("note"));
  t.shell.pump();
  EXPECT_EQ(events("session"), 0);
  EXPECT_EQ(log_lines().size(), 0u);
}

TEST_F(SessionTest, TheDockIsOnlyTouchedWhenAskedAndPutBackAsItWas) {
  // Already auto-hiding: left alone at the start, set on again at the end.
  t.desktop.set_dock_autohide_state(true);
  begin_session(t.app, thesis(), Mode::building, std::nullopt);
  finish_session(t.app);
  EXPECT_TRUE(t.desktop.dock_autohide());

  // Not asked for: never read, never written.
  Config c = testing::desk_config();
  c.screens.hide_dock = false;
  ASSERT_TRUE(write_config(c));
  t.desktop.set_dock_autohide_state(false);
  begin_session(t.app, thesis(), Mode::building, std::nullopt);
  EXPECT_FALSE(t.desktop.dock_autohide());
  EXPECT_NE(record().find(R"("dock_was":null)"), std::string::npos);
  finish_session(t.app);
  EXPECT_FALSE(t.desktop.dock_autohide());
}

TEST_F(SessionTest, StartingOverARunningSessionEndsItFirstAndRestoresBeforeHiding) {
  begin_session(t.app, thesis(), Mode::building, std::nullopt);
  // The new start runs on its own thread, so the old session's restore is posted to this
  // (main) thread; the start waits for it before it hides again.
  std::thread start([&] { begin_session(t.app, thesis(), Mode::planning, std::nullopt); });
  ASSERT_TRUE(wait_for([&] {
    auto st = status_snapshot(t.app);
    return st && st->mode == Mode::planning && !t.app.start_in_progress.load();
  }));
  start.join();
  t.shell.pump();
  EXPECT_EQ(log_lines().size(), 1u);
  // Planning keeps the browser, hides Slack and (no editor role in planning) Code.
  EXPECT_TRUE(t.desktop.is_hidden(11));
  EXPECT_TRUE(t.desktop.is_hidden(13));
  EXPECT_FALSE(t.desktop.is_hidden(12));
  finish_session(t.app);
  for (Pid p : {11, 12, 13}) EXPECT_FALSE(t.desktop.is_hidden(p)) << p;
}

TEST_F(SessionTest, AStartWhileAnotherIsUnderWayIsDroppedAndTheFirstFinishes) {
  begin_session(t.app, thesis(), Mode::building, std::nullopt);
  // The first start ends the running session and waits for this (main) thread to put the
  // desktop back: until the thread is pumped, that start is held half way.
  std::thread first([&] { begin_session(t.app, thesis(), Mode::planning, std::nullopt); });
  ASSERT_TRUE(held_without_session());

  begin_session(t.app, thesis(), Mode::studying, std::nullopt);
  EXPECT_TRUE(t.app.start_in_progress.load()) << "a dropped start must leave the flag to the one under way";
  EXPECT_FALSE(status_snapshot(t.app).has_value());

  ASSERT_TRUE(wait_for([&] { return status_snapshot(t.app) && !t.app.start_in_progress.load(); }));
  first.join();
  EXPECT_EQ(status_snapshot(t.app)->mode, Mode::planning);
  EXPECT_EQ(log_lines().size(), 1u);  // the building session only
  finish_session(t.app);
}

TEST_F(SessionTest, AnEndAskedWhileAStartIsUnderWayEndsThatSessionOnceItStands) {
  begin_session(t.app, thesis(), Mode::building, std::nullopt);
  // The start ends the running session and waits for this (main) thread to put the desktop
  // back: until the thread is pumped, no session runs and the start is under way.
  std::thread start([&] { begin_session(t.app, thesis(), Mode::planning, std::nullopt); });
  ASSERT_TRUE(held_without_session());

  finish_session(t.app, std::string(" right away "));
  ASSERT_TRUE(wait_for([&] { return !t.app.start_in_progress.load() && log_lines().size() == 2; }));
  start.join();
  t.shell.pump();
  EXPECT_FALSE(status_snapshot(t.app));
  EXPECT_NE(log_lines()[1].find(R"("mode":"planning")"), std::string::npos) << log_lines()[1];
  EXPECT_NE(log_lines()[1].find(R"("note":"right away")"), std::string::npos) << log_lines()[1];
  for (Pid p : {11, 12, 13}) EXPECT_FALSE(t.desktop.is_hidden(p)) << p;
  EXPECT_FALSE(t.desktop.dock_autohide());
  EXPECT_EQ(record(), "<none>");

  // With no start under way, an end without a session still changes nothing later on.
  finish_session(t.app, std::string("nothing runs"));
  begin_session(t.app, thesis(), Mode::building, std::nullopt);
  EXPECT_TRUE(status_snapshot(t.app));
  finish_session(t.app);
}

TEST_F(SessionTest, AWatchStepEndTakesOnlyTheSessionItJudged) {
  begin_session(t.app, thesis(), Mode::building, std::nullopt);
  std::uint64_t judged = 0;
  {
    std::lock_guard lock(t.app.state.mu);
    judged = t.app.state.session->origin;
  }
  t.clock.advance(std::chrono::seconds(90));
  // By the time the step acts, the session it judged is gone and a start is under way: its
  // end is not kept for the session that start makes.
  std::thread start([&] { begin_session(t.app, thesis(), Mode::planning, std::nullopt); });
  ASSERT_TRUE(held_without_session());
  finish_session_started_at(t.app, judged, "timeout");
  ASSERT_TRUE(wait_for([&] { return status_snapshot(t.app) && !t.app.start_in_progress.load(); }));
  start.join();
  EXPECT_EQ(status_snapshot(t.app)->mode, Mode::planning);

  // Nor does it end that new session once it runs.
  finish_session_started_at(t.app, judged, "timeout");
  EXPECT_TRUE(status_snapshot(t.app));
  EXPECT_EQ(log_lines().size(), 1u);
  finish_session(t.app);
}

TEST_F(SessionTest, AStartWaitsForAnEndUnderWayBeforeItReadsTheDockOrWritesItsRecord) {
  begin_session(t.app, thesis(), Mode::building, std::nullopt);  // the Dock now auto-hides
  // An end on another thread puts the desktop back through this (main) thread: until the
  // thread is pumped, that end is under way, and a start asked meanwhile must wait for it.
  std::thread end([&] { finish_session(t.app); });
  ASSERT_TRUE(wait_for_state([&] { return t.app.state.ending == 1; }));
  std::thread start([&] { begin_session(t.app, thesis(), Mode::planning, std::nullopt); });
  ASSERT_TRUE(wait_for_state([&] { return t.app.start_in_progress.load() || t.app.state.session; }));

  ASSERT_TRUE(wait_for([&] {
    auto st = status_snapshot(t.app);
    return st && st->mode == Mode::planning && !t.app.start_in_progress.load();
  }));
  end.join();
  start.join();
  auto rec = read_recovery(record());
  ASSERT_TRUE(rec) << record();
  EXPECT_EQ(rec->mode, Mode::planning);
  EXPECT_EQ(rec->dock_was, false) << "the start read the Dock the ending session had changed";
  EXPECT_EQ(log_lines().size(), 1u);

  finish_session(t.app);
  for (Pid p : {11, 12, 13}) EXPECT_FALSE(t.desktop.is_hidden(p)) << p;
  EXPECT_FALSE(t.desktop.dock_autohide());
}

TEST(EndReason, DoneWithinTheLastMinuteOfTheBlockEarlyBeforeIt) {
  Session s;
  const std::uint64_t ends = 1'750'003'600;
  EXPECT_EQ(end_reason(s, ends - 3000, std::nullopt), "done");  // no block
  s.block = BlockRun{"b1", "Thesis", std::nullopt, ends, false};
  struct Case {
    std::int64_t before_end;
    const char* reason;
  };
  for (const Case& c : {Case{120, "early"}, Case{61, "early"}, Case{60, "done"}, Case{30, "done"},
                        Case{0, "done"}, Case{-600, "done"}}) {
    EXPECT_EQ(end_reason(s, ends - c.before_end, std::nullopt), c.reason) << c.before_end;
  }
  EXPECT_EQ(end_reason(s, ends - 3000, std::string("timeout")), "timeout");
}

TEST_F(SessionTest, BlockEndReasonsFollowTheFakeClock) {
  // The block ends 120 s from now: ended at once it is early; 90 s later, done.
  const std::uint64_t now = t.clock.now_secs();
  BlockRun run{"b1", "Thesis", std::nullopt, now + 120, false};
  begin_session(t.app, thesis(), Mode::building, run);
  Session copy;
  {
    std::lock_guard lock(t.app.state.mu);
    copy.block = t.app.state.session->block;
  }
  EXPECT_EQ(end_reason(copy, t.clock.now_secs(), std::nullopt), "early");
  t.clock.advance(std::chrono::seconds(90));
  EXPECT_EQ(end_reason(copy, t.clock.now_secs(), std::nullopt), "done");
  finish_session(t.app);
}

}  // namespace
}  // namespace quellmark
