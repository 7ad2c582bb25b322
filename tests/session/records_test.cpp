// The crash record as launch recovery reads it, launch recovery itself, the command line,
// block starts and the summaries.
#include <gtest/gtest.h>

#include <filesystem>

#include "account/queue.hpp"
#include "app/cli.hpp"
#include "app/recovery.hpp"
#include "focus/safety.hpp"
#include "focus/session.hpp"
#include "plan/block_actions.hpp"
#include "plan/block_fixture.hpp"
#include "plan/summaries.hpp"
#include "platform/fake_clock.hpp"
#include "records/op_ids.hpp"
#include "records/read_log.hpp"
#include "records/signed_in.hpp"
#include "session/session_fixture.hpp"

namespace quellmark {
namespace {

using testing::SessionTest;

// Writes the session record the way a running session would: the data directory first, then an
// atomic replace. An ASSERT failure returns from this helper only, so the calling test goes on
// past it.
void write_record(const std::string& text) {
  ASSERT_TRUE(ensure_data_dir());
  ASSERT_TRUE(write_file_atomic(session_path(), text));
}

// Checks read_recovery against the object form, the shorter array form, an optional end, and
// inputs it must refuse.
TEST(RecoveryRecord, ReadsBothFormsAndRefusesWhatMustOnlyBeRemoved) {
  // The hidden list mixes an object entry and a one-element array entry, and the object carries an
  // extra key "x"; both entries yield their pid and the unknown key is passed over.
  auto full = read_recovery(
      R"({"project":"Thesis","mode":"building","started":5,"hidden":[{"pid":11,"hwnd":null},[12]],"dock_was":false,"origin":4,"x":[1]})");
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->hidden, (std::vector<Pid>{11, 12}));
  EXPECT_EQ(full->dock_was, false);
  EXPECT_EQ(full->origin, 4u);
  // Array form: project, mode, start and the hidden list, in that order. It has no dock state or
  // origin, so both read as unset.
  auto array = read_recovery(R"( ["Thesis","studying",5,[[11,7]]] )");
  ASSERT_TRUE(array) << array.error();
  EXPECT_EQ(array->mode, Mode::studying);
  EXPECT_FALSE(array->dock_was);
  EXPECT_FALSE(array->origin);
  // The end a session's end writes, read back as written; one that does not read is no end.
  const std::string ended =
      R"({"project":"Thesis","mode":"building","started":5,"hidden":[],"dock_was":null,"origin":4,)"
      R"("end":{"reason":"done","note":" n ","focused_sec":70,"at":9,"segment_sec":60,"reported":false}})";
  auto with_end = read_recovery(ended);
  ASSERT_TRUE(with_end) << with_end.error();
  EXPECT_EQ(with_end->end, (RecordedEnd{"done", " n ", 70, 9, 60, false}));
  // recovery_text gives back the exact text, so key order and the note's surrounding spaces
  // survive a write and a read.
  EXPECT_EQ(recovery_text(*with_end), ended);
  // A partial end object, an array or null drops only the end; the rest of the record still reads,
  // hidden pid included.
  for (const char* odd_end : {R"("end":{"reason":"done"})", R"("end":[])", R"("end":null)"}) {
    auto read = read_recovery(R"({"project":"Thesis","mode":"building","started":5,"hidden":[[11]],)" +
                              std::string(odd_end) + "}");
    ASSERT_TRUE(read) << odd_end;
    EXPECT_FALSE(read->end) << odd_end;
    EXPECT_EQ(read->hidden, std::vector<Pid>{11}) << odd_end;
  }
  // Refused: empty text, JSON that is no record, arrays of three or seven elements, an unknown
  // mode, a missing hidden list, a repeated key, a fractional or negative start, hidden as an
  // object, and text after the value.
  for (const char* bad :
       {"", "null", "[]", R"(["Thesis","building",5])", R"(["Thesis","building",5,[],null,null,1])",
        R"({"project":"Thesis","mode":"offline","started":5,"hidden":[]})",
        R"({"project":"Thesis","mode":"building","started":5})",
        R"({"project":"Thesis","project":"T","mode":"building","started":5,"hidden":[]})",
        R"({"project":"Thesis","mode":"building","started":1.5,"hidden":[]})",
        R"({"project":"Thesis","mode":"building","started":-1,"hidden":[]})",
        R"({"project":"Thesis","mode":"building","started":5,"hidden":{}})",
        R"({"project":"Thesis","mode":"building","started":5,"hidden":[]} x)"}) {
    EXPECT_FALSE(read_recovery(bad)) << bad;
  }
}

TEST_F(SessionTest, LaunchRecoveryShowsTheLastHiddenFirstPutsTheDockBackAndLogsOnce) {
  t.desktop.set_hidden(11, true);
  t.desktop.set_hidden(13, true);
  t.desktop.set_dock_autohide_state(true);
  // Pid 99 is listed but not hidden on the fake desktop. The dock was visible before the session,
  // yet autohide is on now.
  write_record(
      R"({"project":"Thesis","mode":"building","started":5,"hidden":[{"pid":11},{"pid":99},{"pid":13}],"dock_was":false})");
  // Clears earlier effects so only what recovery does is counted below.
  t.desktop.clear_effects();
  launch_recovery(t.app);
  std::vector<std::string> unhides;
  for (const std::string& e : t.desktop.effects())
    if (e.starts_with("unhide")) unhides.push_back(e);
  // Unhides go in reverse of the record's order, and pid 99, which the desktop does not show
  // hidden, brings no unhide.
  EXPECT_EQ(unhides, (std::vector<std::string>{"unhide 13", "unhide 11"}));
  EXPECT_FALSE(t.desktop.dock_autohide());
  // An interrupted session is logged with its start, no end and zero focused seconds.
  EXPECT_EQ(load_log(),
            (std::vector<Entry>{Entry{"Thesis", Mode::building, 5, std::nullopt, 0, std::nullopt}}));
  EXPECT_EQ(record(), "<none>");

  // A process that died after a normal end's log line but before the record went: the
  // session is not logged again.
  write_record(R"({"project":"Thesis","mode":"building","started":5,"hidden":[]})");
  launch_recovery(t.app);
  // Still one line: the log already holds start 5 for Thesis.
  EXPECT_EQ(load_log().size(), 1u);
  EXPECT_EQ(record(), "<none>");

  // Bytes that are not UTF-8: left where they are.
  write_record("{\"project\":\"\xff\"}");
  launch_recovery(t.app);
  EXPECT_NE(record(), "<none>");
}

// Each case sets a record, a log and a queue, runs launch recovery, and compares the queue that
// remains, ignoring op ids.
TEST_F(SessionTest, SignedInRecoveryReportsTheEndOnceUnderTheSessionsOrigin) {
  testing::SignedIn signed_in;
  const std::uint64_t now = t.clock.now_secs();
  // A session numbered 4000 whose segment after midnight started at 5000.
  const std::string rec =
      R"({"project":"Thesis","mode":"building","started":5000,"hidden":[],"dock_was":null,"origin":4000})";
  const Op start = op::Start{4000, "Thesis", Mode::building, 120};
  const Op nudge = op::Nudge{R"({"mode":"building","started":true})"};
  // The end recovery makes when the log knows nothing of the session: reason timeout, no note,
  // zero seconds, stamped with the clock's now.
  const Op timeout = op::End{4000, "timeout", std::nullopt, 0, now};
  // An end as a normal finish queues it: 900 focused seconds at 5100.
  const Op done = op::End{4000, "done", std::nullopt, 900, 5100};
  const Op earlier_start = op::Start{3000, "Thesis", Mode::building, 120};
  const Op earlier_end = op::End{3000, "done", std::nullopt, 60, 3100};
  // The after-midnight segment: 5000 to 5100 with 100 focused seconds.
  const std::string segment_line = log_line(Entry{"Thesis", Mode::building, 5000, 5100, 100, std::nullopt});
  struct Case {
    const char* name;
    std::optional<std::string> record;
    std::string log;
    std::vector<Op> queued;
    std::vector<Op> after;
    std::size_t lines;
    // Maps a session's start to the id the back-end gave it; with 4000 taken, the start is no
    // longer queued and only the end is added.
    std::map<std::uint64_t, std::string> ids = {};  // sessions the back-end took
  } cases[] = {
      {"killed while running", rec, "", {start}, {start, timeout}, 1},
      {"the start already sent", rec, "", {}, {timeout}, 1, {{4000, "s"}}},
      // A full disk kept the start out of the queue, in memory, and it went with the process.
      {"the start never reached the queue", rec, "", {}, {start, timeout}, 1},
      // The log knows when the segment ended and its focused time: the end says so.
      {"killed between a midnight line and the record's rewrite",
       rec,
       segment_line,
       {start},
       {start, op::End{4000, "timeout", std::nullopt, 100, 5100}},
       1},
      {"the end's line landed, its record's rewrite did not (a full disk)",
       rec,
       log_line(Entry{"Thesis", Mode::building, 4000, 4900, 50, std::nullopt}) +
           log_line(Entry{"Other", Mode::building, 4500, 4600, 999, std::nullopt}) +
           log_line(Entry{"Thesis", Mode::building, 5000, 5100, 100, "chapter 3"}),
       {start},
       {start, op::End{4000, "timeout", "chapter 3", 150, 5100}},
       3},
      // A line of the project from another session (the clock set back since) starts between the
      // session's number and its last segment: the end reports the session's own seconds only.
      {"another session's line lies between the session's segments",
       rec,
       log_line(Entry{"Thesis", Mode::building, 4200, 4260, 60, "their note"}) +
           log_line(Entry{"Thesis", Mode::building, 4000, 5000, 300, std::nullopt}) +
           log_line(Entry{"Thesis", Mode::building, 5000, 5060, 60, "chapter 4"}),
       {start},
       {start, op::End{4000, "timeout", "chapter 4", 360, 5060}},
       3},
      {"killed after the end was queued", rec, "", {start, done}, {start, done}, 1},
      {"killed after the end's log line", rec, segment_line, {start, done}, {start, done}, 1},
      {"killed before the start's record",
       std::nullopt,
       "",
       {earlier_start, earlier_end, start, nudge},
       {earlier_start, earlier_end},
       0},
      {"a start that ended is no orphan",
       std::nullopt,
       "",
       {earlier_start, earlier_end},
       {earlier_start, earlier_end},
       0},
      {"a record without origin goes by its start",
       R"({"project":"Thesis","mode":"building","started":4000,"hidden":[]})",
       "",
       {start},
       {start, timeout},
       1},
  };
  // Each case starts from no record and no log, so one case's files cannot feed the next.
  for (const Case& c : cases) {
    std::filesystem::remove(session_path());
    std::filesystem::remove(log_path());
    if (c.record) write_record(*c.record);
    // The log is written as raw lines, so recovery reads exactly these segments.
    if (!c.log.empty()) t.home.put("sessions.jsonl", c.log);
    with_queue([&](Queue& q) { q = Queue{c.queued, c.ids}; });
    launch_recovery(t.app);
    auto queue = read_queue(*read_file(queue_path()));
    ASSERT_TRUE(queue) << c.name;
    // without_ids strips op ids and the ids map is emptied on both sides, so only the ops and
    // their order are compared.
    EXPECT_EQ(queue_json(Queue{testing::without_ids(queue->ops), {}}), queue_json(Queue{c.after, {}}))
        << c.name;
    // Recovery adds one line when the log holds none of the session (the empty-log cases end with
    // 1) and none when the log already has its segments (3 stays 3); without a record nothing is
    // logged.
    EXPECT_EQ(load_log().size(), c.lines) << c.name;
    EXPECT_EQ(record(), "<none>") << c.name;
  }
}

// The watchdog counts uptime since the last heartbeat, and only while a session is active.
TEST_F(SessionTest, TheWatchdogFiresOnAHungMainThreadOnlyDuringASessionAndNotAfterSleep) {
  heartbeat(t.app);
  t.clock.advance(std::chrono::seconds(20));
  EXPECT_FALSE(watchdog_due(t.app));  // no session
  t.app.session_active = true;
  heartbeat(t.app);
  // Machine sleep stops uptime, so an hour asleep adds nothing toward the limit.
  t.clock.sleep_machine(std::chrono::hours(1));  // the lid was closed: uptime stood still
  EXPECT_FALSE(watchdog_due(t.app));
  t.clock.advance(std::chrono::seconds(12));
  EXPECT_FALSE(watchdog_due(t.app));
  // 12 seconds after the heartbeat is not yet due; 13 is.
  t.clock.advance(std::chrono::seconds(1));
  EXPECT_TRUE(watchdog_due(t.app));
  // Leaves the shared app with no session active.
  t.app.session_active = false;
}

// watchdog_restore gives back windows and the dock, then keeps the record with nothing left to
// restore.
TEST_F(SessionTest, TheWatchdogShowsBundlesThroughOpenAndKeepsARecordWithNothingToRestore) {
  t.desktop.set_hidden(11, true);
  write_record(
      R"({"project":"Thesis","mode":"building","started":5,"hidden":[{"pid":11,"hwnd":null},{"pid":77}],"dock_was":false,"origin":4})");
  t.desktop.set_dock_autohide_state(true);
  // Pid 11 is unhidden and autohide goes back off; pid 77, never hidden, needs nothing.
  watchdog_restore(t.app);
  EXPECT_FALSE(t.desktop.is_hidden(11));
  EXPECT_FALSE(t.desktop.dock_autohide());
  // Project, mode, start and origin stay; hidden is emptied and dock_was becomes null.
  EXPECT_EQ(record(),
            R"({"project":"Thesis","mode":"building","started":5,"hidden":[],"dock_was":null,"origin":4})");
  write_record("not json");
  // A record that is not JSON gives nothing to restore and is removed.
  watchdog_restore(t.app);
  EXPECT_EQ(record(), "<none>");

  // A record launch recovery would refuse (entries that are no objects, a pid past 32 bits)
  // still gives back what it can: the watchdog is the last chance to do so in this run.
  t.desktop.set_hidden(11, true);
  t.desktop.set_dock_autohide_state(true);
  // Entry 7, the string pid and the over-large pid are skipped one by one; pid 11 after them is
  // still restored.
  write_record(
      R"({"project":"Thesis","mode":"building","started":5,"hidden":[7,{"pid":"x"},{"pid":4294967296},{"pid":11}],"dock_was":false})");
  ASSERT_FALSE(read_recovery(*read_file(session_path())));
  watchdog_restore(t.app);
  EXPECT_FALSE(t.desktop.is_hidden(11));
  EXPECT_FALSE(t.desktop.dock_autohide());
  // The record had no origin, so the rewrite writes origin as null.
  EXPECT_EQ(
      record(),
      R"({"project":"Thesis","mode":"building","started":5,"hidden":[],"dock_was":null,"origin":null})");
}

TEST_F(SessionTest, CommandLine) {
  struct Case {
    std::vector<std::string> args;
    bool acted;
    std::optional<Mode> mode;  // the started session's
    std::string project;
  };
  // Only an exact "--start" as the first option acts. A missing or unknown mode acts but starts
  // nothing, and a leading "--end" starts nothing. A trailing "--end" is ignored, a "--end" right
  // after "--start" is taken as the project name, and modes match in any case.
  const Case cases[] = {
      {{"q"}, false, std::nullopt, ""},
      {{"q", "--background"}, false, std::nullopt, ""},
      {{"q", "--START", "Thesis", "building"}, false, std::nullopt, ""},
      {{"q", "-start", "Thesis", "building"}, false, std::nullopt, ""},
      {{"q", "--start"}, true, std::nullopt, ""},
      {{"q", "--start", "Thesis"}, true, std::nullopt, ""},
      {{"q", "--start", "Thesis", "build"}, true, std::nullopt, ""},
      {{"q", "--start", "Thesis", "offline"}, true, std::nullopt, ""},
      {{"q", "--end", "--start", "Thesis", "building"}, true, std::nullopt, ""},
      {{"q", "--start", "Thesis", "Studying", "--end"}, true, Mode::studying, "Thesis"},
      {{"q", "--start", "--end", "PLANNING"}, true, Mode::planning, "--end"},
      {{"q", "--start", "thesis", "building"}, true, Mode::building, "thesis"},
      // A blank name starts nothing, also where a launch handed it over.
      {{"q", "--start", "", "building"}, true, std::nullopt, ""},
      {{"q", "--start", "   ", "studying"}, true, std::nullopt, ""},
      {{"q", "--start", "\t\u3000\u00a0", "planning"}, true, std::nullopt, ""},
  };
  const std::string config_before = *read_file(config_path());
  for (const Case& c : cases) {
    auto acted = handle_cli_args(t.app, c.args);
    ASSERT_TRUE(acted) << acted.error();
    // The argument count labels a failing case.
    EXPECT_EQ(*acted, c.acted) << c.args.size();
    if (c.mode) {
      // The start runs on its own thread, so the case waits until a status exists and no start is
      // still in progress.
      ASSERT_TRUE(wait_for([&] { return status_snapshot(t.app) && !t.app.start_in_progress.load(); }));
      EXPECT_EQ(status_snapshot(t.app)->mode, *c.mode);
      EXPECT_EQ(status_snapshot(t.app)->project, c.project);
      // The project of the settings when the name matches exactly, a bare one otherwise.
      EXPECT_EQ(status_snapshot(t.app)->target_minutes,
                c.project == "Thesis" ? std::optional<std::uint32_t>(120) : std::nullopt);
      // Ends the session so the next case starts from nothing running.
      finish_session(t.app);
    } else {
      t.shell.pump();
      // Nothing runs, and nothing is on its way: a start runs on a thread of its own.
      EXPECT_FALSE(status_snapshot(t.app)) << c.args.size();
      EXPECT_FALSE(t.app.start_in_progress.load()) << c.args.size();
    }
  }
  EXPECT_EQ(*read_file(config_path()), config_before);
}

// What a launch refuses before it starts or hands anything over: only a "--start" that counts
// (the first option) with a name that is empty or only White_Space.
TEST(CommandLineRefusal, BlankProjectNamesAreRefusedWithASentence) {
  const struct {
    std::vector<std::string> args;
    bool refused;
  } cases[] = {
      {{"q", "--start", "", "building"}, true},
      {{"q", "--start", "   ", "studying"}, true},
      {{"q", "--start", "\u3000\u2028 \u00a0"}, true},  // ideographic space, line separator, no-break space
      {{"q", "--background", "--start", "\t"}, true},
      {{"q", "--start", "\u200b", "building"}, false},  // a zero-width space is no White_Space
      {{"q", "--start", " Thesis ", "building"}, false},
      {{"q", "--start"}, false},
      {{"q", "--end", "--start", "", "building"}, false},
      {{"q", "--START", "", "building"}, false},
      {{"q"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // Refused cases need a blank name and a "--start" that counts: "--end" first or "--START"
    // gives no refusal, and a bare "--start" is not refused here.
    const std::optional<std::string> refusal = command_line_refusal(c.args);
    EXPECT_EQ(refusal.has_value(), c.refused);
    if (refusal) {
      // Only the sentence's wording is checked, not its full text.
      EXPECT_NE(refusal->find("name of a project"), std::string::npos) << *refusal;
    }
  }
}

// Every road to a session start runs it on a thread of its own; when that thread cannot be
// made, each answers the failure and nothing of the desktop or the records changes.
TEST_F(SessionTest, AStartWhoseThreadCannotBeMadeAnswersTheFailureAndChangesNothing) {
  // A block b1 in the settings lets block_start reach the thread step.
  ASSERT_TRUE(update_config([](Config& c) {
    c.blocks = {block("b1", "Thesis", BlockKind::building, "00:00", 60)};
    return true;
  }));
  // Every thread request fails, so each start path meets the failure at the same point.
  t.app.spawn_thread = [](std::function<void()>) { return false; };
  const struct {
    const char* command;
    nlohmann::json args;
  } calls[] = {{"start_session", {{"project", "Thesis"}, {"mode", "building"}}},
               {"kind_start", {{"mode", "planning"}}},
               {"block_start", {{"id", "b1"}}}};
  for (const auto& c : calls) {
    auto answer = t.call(c.command, c.args);
    EXPECT_FALSE(answer.ok) << c.command;
    // Each page command answers not ok with the same message.
    EXPECT_EQ(answer.value, PageJson("failed to spawn thread")) << c.command;
  }
  // The command line gives the error instead of an acted flag.
  EXPECT_EQ(handle_cli_args(t.app, {"q", "--start", "Thesis", "building"}).error(), "failed to spawn thread");
  t.shell.pump();
  EXPECT_FALSE(t.app.start_in_progress.load());
  EXPECT_FALSE(status_snapshot(t.app));
  // No session event was sent, no window was hidden and no record was written.
  EXPECT_EQ(events("session"), 0);
  EXPECT_FALSE(t.desktop.is_hidden(11));
  EXPECT_EQ(record(), "<none>");
}

TEST(BlockStart, PlannedEndProjectAndFailures) {
  // 2025-06-16 is a Monday; the clock stands at 09:10 in Berlin.
  FakeClock clock(1'750'057'800);
  Config c = testing::desk_config();
  // The settings project is "thesis" while block b1 names "Thesis"; the planned start takes the
  // settings' name and folder.
  c.projects.front().name = "thesis";
  c.blocks = {block("b1", "Thesis", BlockKind::building, "09:00", 60),
              block("off", "Walk", BlockKind::offline, "09:00", 30),
              block("b2", "Reading", BlockKind::studying, "09:00", 60)};
  // A folder of only spaces becomes empty, while the block's url is kept.
  c.blocks[2].folder = "  ";
  c.blocks[2].url = "https://r.example";
  auto p = plan_block_start(c, "b1", clock);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->ends, 1'750'060'800u);  // 10:00 today
  EXPECT_EQ(p->project.name, "thesis");
  EXPECT_EQ(p->project.folder, "/home/u/thesis");
  // 60 minutes, the block's length, rather than the project's own target.
  EXPECT_EQ(p->project.daily_minutes, 60u);
  EXPECT_EQ(p->mode, Mode::building);
  auto bare = plan_block_start(c, "b2", clock);
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->project.name, "Reading");
  // Reading is in no project, so the plan builds a bare one from the block.
  EXPECT_EQ(bare->project.folder, "");
  EXPECT_EQ(bare->project.url, "https://r.example");
  clock.advance(std::chrono::minutes(55));  // 10:05: over, so now + 60 minutes
  // Past the block's 10:00 end, the end is set one hour from now.
  EXPECT_EQ(plan_block_start(c, "b1", clock)->ends, clock.now_secs() + 3600);
  EXPECT_EQ(plan_block_start(c, "off", clock).error(), "Offline blocks are ticked, not started");
  EXPECT_EQ(plan_block_start(c, "nope", clock).error(), "No such block");
}

TEST(BlockDone, TicksPrunesAndKeepsOneCopy) {
  Config c;
  const date::year_month_day today{date::year(2025), date::month(3), date::day(31)};
  c.done = {{"2025-01-29", {"a"}}, {"2025-01-30", {"a"}}, {"abc", {"a"}}};
  // Ticking the same block twice on one day keeps a single "b".
  set_block_done(c, "b", "2025-03-31", true, today);
  set_block_done(c, "b", "2025-03-31", true, today);
  // 2025-01-29, 61 days before today, is pruned, and 2025-01-30, 60 days before, stays; "abc", no
  // date, is left alone.
  EXPECT_EQ(c.done, (DoneMap{{"2025-01-30", {"a"}}, {"2025-03-31", {"b"}}, {"abc", {"a"}}}));
  set_block_done(c, "b", "2025-03-31", false, today);
  // Unticking the last block of a day removes the day's key.
  EXPECT_FALSE(c.done.contains("2025-03-31"));
}

TEST(PromptState, PutOffOnlyOnceADayIsKnown) {
  PromptState s;
  const Instant now{std::chrono::seconds(1000)};
  // Before reset_to sets a day, put_off records nothing.
  s.put_off("b", now);
  EXPECT_TRUE(s.ask_after.empty());
  s.reset_to("2025-03-31");
  s.mark_handled("b");
  EXPECT_FALSE(s.may_prompt("b", now));
  // put_off overrides the handled mark: prompting waits 600 seconds, then is allowed again.
  s.put_off("b", now);
  EXPECT_FALSE(s.may_prompt("b", now + std::chrono::seconds(599)));
  EXPECT_TRUE(s.may_prompt("b", now + std::chrono::seconds(600)));
  s.reset_to("2025-04-01");
  // A new day clears every put-off.
  EXPECT_TRUE(s.ask_after.empty());
}

TEST(Summaries, DayAndWeek) {
  const auto* zone = find_zone("Europe/Berlin");
  const date::year_month_day monday{date::year(2025), date::month(6), date::day(16)};
  // 2025-06-16 10:00 Berlin = 1750060800.
  std::vector<Entry> log = {{"A", Mode::building, 1'750'060'800, 1, 90, std::nullopt},
                            {"B", Mode::building, 1'750'060'900, 1, 90, std::nullopt},
                            {"C", Mode::studying, 1'750'060'900, std::nullopt, 0, std::nullopt}};
  Config c;
  c.blocks = {block("b", "A", BlockKind::building, "09:00", 60),
              block("o", "W", BlockKind::offline, "11:00", 30)};
  // Seconds add up before rounding down: 90+90+0 logged plus 60 running is 240, 4 minutes. By name
  // A has 150 (2), B 90 (1), C 0; the offline block adds no target.
  EXPECT_EQ(day_summary_json(c, log, zone, "2025-06-16", RunningRow{{"A", Mode::building, 60}, "2025-06-16"}),
            R"({"focused_min":4,"target_min":60,"by_kind":{"building":4,"planning":0,"studying":0},)"
            R"("by_name":{"A":2,"B":1,"C":0}})");
  // A date that is no real day or is badly shaped gives zero minutes, zero target and empty maps.
  for (const char* bad : {"", "2025-02-30", "2025-6-16", "2025-06-16x"})
    EXPECT_EQ(day_summary_json(c, log, zone, bad, std::nullopt),
              R"({"focused_min":0,"target_min":0,"by_kind":{},"by_name":{}})")
        << bad;
  // A running session counts on its current segment's day only, the clock's day or not (the
  // clock set back across midnight since the segment began): where the timer counts it.
  const RunningRow tuesdays{{"A", Mode::building, 600}, "2025-06-17"};
  // The Tuesday running row adds nothing to Monday, and by_name stays empty while by_kind still
  // lists each kind.
  EXPECT_EQ(
      day_summary_json(c, {}, zone, "2025-06-16", tuesdays),
      R"({"focused_min":0,"target_min":60,"by_kind":{"building":0,"planning":0,"studying":0},"by_name":{}})");
  // Tuesday counts its 600 running seconds as 10 minutes.
  EXPECT_EQ(
      day_summary_json(c, {}, zone, "2025-06-17", tuesdays),
      R"({"focused_min":10,"target_min":60,"by_kind":{"building":10,"planning":0,"studying":0},"by_name":{"A":10}})");
  const std::string ahead = kind_week_json(c, log, zone, Mode::building, monday, tuesdays);
  // Monday has 180 building seconds (C is studying), 3 minutes; Tuesday is still future yet shows
  // its running 10 minutes.
  EXPECT_EQ(ahead.find(R"([{"label":"M","minutes":3,"target":60,"met":false,"future":false},)"
                       R"({"label":"T","minutes":10,"target":60,"met":false,"future":true},)"),
            0u)
      << ahead;
  const std::string week = kind_week_json(c, log, zone, Mode::building, monday, std::nullopt);
  EXPECT_EQ(
      week.find(
          R"([{"label":"M","minutes":3,"target":60,"met":false,"future":false},{"label":"T","minutes":0,)"),
      0u)
      << week;
  // Sunday closes the week as a future day with the block's target.
  EXPECT_NE(week.find(R"({"label":"S","minutes":0,"target":60,"met":false,"future":true}])"),
            std::string::npos);
  // Exactly the target meets it.
  Config exact;
  exact.blocks = {block("b", "A", BlockKind::building, "09:00", 3)};
  const std::string met = kind_week_json(exact, log, zone, Mode::building, monday, std::nullopt);
  // With a 3-minute block, Monday's 3 minutes meet the target.
  EXPECT_EQ(met.find(R"([{"label":"M","minutes":3,"target":3,"met":true,"future":false})"), 0u) << met;
}

}  // namespace
}  // namespace quellmark
