/*
 * Exercises the watch step during a focus session: hiding applications outside the mode's roles,
 * warning about off-project windows and then minimizing them after a grace, idle away and
 * time-out, crediting focused time, the tray title, the target, end and block-end cards, splitting
 * a session at midnight, and the verdict rules on their own. SessionWatch writes a desk config
 * with editor, browser and notes roles, adds three applications with windows, and starts sessions
 * through begin_session. Session state is read under app.state.mu. The temporary home yields
 * session.json as the crash record, sessions.jsonl as the log and the account queue. The midnight
 * tests build their own WatchApp a few seconds before midnight.
 */
#include <gtest/gtest.h>

#include "account/queue.hpp"
#include "base/files.hpp"
#include "config/session_log.hpp"
#include "focus/safety.hpp"
#include "focus/session.hpp"
#include "focus/session_commands.hpp"
#include "focus/verdict.hpp"
#include "focus/watch.hpp"
#include "records/file_size_limit.hpp"
#include "records/read_log.hpp"
#include "records/signed_in.hpp"
#include "watch/watch_fixture.hpp"

namespace quellmark {
namespace {

using testing::WatchApp;
using Id = SimulatedDesktop::ElementId;

// Pids of the simulated applications; none is 4242, the pid the fixture gives the app itself.
constexpr Pid kCode = 21;
constexpr Pid kChrome = 31;
constexpr Pid kMail = 41;
constexpr std::int64_t kSunday1405 = 1'749'989'100;  // 2025-06-15 14:05 in Berlin

// Shared by the fixture and the verdict test: Mail is in no role, so during a session it is
// hidden, while Music is always allowed.
const char* kDesk = R"({"desk": {"roles": {
    "editor": [{"name": "Code", "key": "Visual Studio Code", "path": ""}],
    "browser": [{"name": "Google Chrome", "key": "Google Chrome", "path": ""}],
    "notes": [{"name": "Notes", "key": "Notes", "path": ""}]},
    "always_allowed": [{"name": "Music", "key": "Music", "path": ""}]},
  "screens": {"hide_dock": false},
  "projects": [{"name": "Thesis", "keywords": ["thesis"]}]})";

struct SessionWatch : ::testing::Test {
  WatchApp w{kSunday1405};
  Id code_win = 0;
  Id chrome_win = 0;

  SessionWatch() {
    w.config(kDesk);
    w.sim.add_app(kCode, "Code", "/Applications/Visual Studio Code.app");
    w.sim.add_app(kChrome, "Google Chrome", "/Applications/Google Chrome.app");
    w.sim.add_app(kMail, "Mail", "/System/Applications/Mail.app");
    code_win = w.sim.add_window(kCode, "thesis.tex - Code");
    chrome_win = w.sim.add_window(kChrome, "Thesis sources");
    w.sim.set_front(kCode);
  }

  // Starts a Thesis session with an optional block and daily target; `daily` is in minutes.
  void start(Mode mode = Mode::building, std::optional<BlockRun> block = std::nullopt,
             std::optional<std::uint32_t> daily = std::nullopt) {
    Project p;
    p.name = "Thesis";
    p.keywords = {"thesis"};
    p.daily_minutes = daily;
    // The count of sleepers before the start, so the wait below sees the greeting's own timer as
    // one more.
    const std::size_t asleep = w.clock.sleepers();
    begin_session(w.app, p, mode, std::move(block));
    // The greeting's timer asleep before time moves: one that fell asleep later would wake
    // later too, and could be taken for the timer of a banner the test looks at.
    ASSERT_TRUE(w.clock.wait_for_sleepers(asleep + 1));
    w.shell.pump();
    w.sim.clear_effects();
  }
  // Returns a copy taken under the state mutex; it dereferences the session, so tests call it only
  // while a session runs.
  Session session() {
    std::lock_guard lock(w.app.state.mu);
    return *w.app.state.session;
  }
  bool running() {
    std::lock_guard lock(w.app.state.mu);
    return w.app.state.session.has_value();
  }
  std::string banner() { return banner_text(w.app); }
  // Visibility changes are posted to the main thread, so the shell is pumped before the state is
  // read.
  bool banner_up() {
    w.shell.pump();
    return w.shell.window_state("banner")->visible;
  }
  // The banner just shown stays up exactly `secs` seconds (its timer must be asleep before
  // time moves, or it would count from later).
  void expect_banner_for(double secs) {
    // For 4 s the banner must be up at 3.75 s and gone at 4.0 s; waiting for a sleeper due within
    // `secs` ties the count to the banner just shown.
    ASSERT_TRUE(w.clock.wait_for_sleeper_in(
        std::chrono::duration_cast<Duration>(std::chrono::duration<double>(secs))));
    w.clock.advance_secs(secs - 0.25);
    EXPECT_TRUE(banner_up()) << banner();
    w.clock.advance_secs(0.25);
    EXPECT_FALSE(banner_up()) << banner();
  }
  std::optional<std::string> tray_title() {
    w.shell.pump();
    return w.shell.tray()->title;
  }
};

TEST_F(SessionWatch, DisallowedAppIsHiddenWithinOneTick) {
  start();
  // The start already hid Mail; unhiding it stands for the user reopening it during the session.
  w.sim.set_hidden(kMail, false);  // the user brought it back
  w.sim.set_front(kMail);
  w.tick();
  EXPECT_TRUE(w.sim.is_hidden(kMail));
  EXPECT_EQ(banner(), "Blocked: Mail isn't part of Building");
  EXPECT_EQ(session().hidden.back().pid, kMail);
  // The hide is written to the crash record on the same step; a null hwnd marks the whole
  // application rather than one window.
  EXPECT_NE(w.home.get("session.json")->find(R"({"pid":41,"hwnd":null}],"dock_was")"), std::string::npos);
  expect_banner_for(4);

  // Hidden already (nothing to hide): no banner, nothing recorded.
  const std::size_t before = session().hidden.size();
  w.sim.set_front(kMail);
  w.tick();
  EXPECT_EQ(session().hidden.size(), before);
  EXPECT_FALSE(banner_up());
}

TEST_F(SessionWatch, OffProjectEditorWindowGetsItsGraceThenMovesAway) {
  start();
  w.sim.set_title(code_win, "notes.txt - Code");
  w.tick();
  // An editor window whose title lacks the project's keywords gets a warning, with a 2 s grace for
  // the editor role.
  EXPECT_EQ(banner(), "\u201Cnotes.txt - Code\u201D isn't Thesis");
  expect_banner_for(3);  // 3 s have passed meanwhile
  EXPECT_FALSE(w.sim.minimized(code_win));

  // The grace counts whole seconds since the warning: 3.0 > 2, so the next step acts.
  w.tick();
  EXPECT_TRUE(w.sim.minimized(code_win));
  EXPECT_EQ(banner(), "Moved away: \u201Cnotes.txt - Code\u201D isn't Thesis");
  // Acting on the warning clears `warned`, and the hidden entry records the window, not just the
  // application.
  EXPECT_FALSE(session().warned);
  EXPECT_EQ(session().hidden.back().pid, kCode);
  EXPECT_TRUE(session().hidden.back().window);
  // The crash record lists exactly as many hidden items as the session.
  auto recovery = read_recovery(*w.home.get("session.json"));
  ASSERT_TRUE(recovery);
  EXPECT_EQ(recovery->hidden.size(), session().hidden.size());
}

TEST_F(SessionWatch, GraceIsMeasuredFromTheWarningAndATitleChangeRestartsIt) {
  start();
  w.sim.set_front(kChrome);
  w.sim.set_title(chrome_win, "Reddit - the front page");
  w.tick();
  // A browser window gets a 10 s grace, which the banner states.
  EXPECT_EQ(banner(), "\u201CReddit - the front page\u201D isn't Thesis \u00B7 moving it away in 10s");
  w.after(9.9);
  EXPECT_FALSE(w.sim.minimized(chrome_win));
  w.sim.set_title(chrome_win, "Reddit - a new tab");  // a new key: the grace starts again
  w.after(0.1);
  // The half-step after the title change warns anew; the window is then moved away exactly 10 s
  // after this new warning, not before.
  EXPECT_EQ(banner(), "\u201CReddit - a new tab\u201D isn't Thesis \u00B7 moving it away in 10s");
  w.after(9.5);
  EXPECT_FALSE(w.sim.minimized(chrome_win));
  w.after(0.5);
  EXPECT_TRUE(w.sim.minimized(chrome_win));
}

TEST_F(SessionWatch, AWindowThatWillNotMinimizeIsWarnedAboutAgain) {
  start();
  w.sim.set_title(code_win, "notes.txt - Code");
  // Minimizing the window fails, so the step announces the move, but nothing is added to the
  // hidden list.
  w.sim.fail_attribute(code_win, "AXMinimized", AxStatus::cannot_complete);
  const std::size_t hidden_before = session().hidden.size();  // the start hid other apps
  w.tick();
  w.after(2);
  EXPECT_EQ(banner(), "Moved away: \u201Cnotes.txt - Code\u201D isn't Thesis");
  EXPECT_EQ(session().hidden.size(), hidden_before);
  w.after(0.5);
  // The next step finds the window still in front and warns again, setting `warned` to its title.
  EXPECT_EQ(banner(), "\u201Cnotes.txt - Code\u201D isn't Thesis");
  EXPECT_EQ(session().warned, "notes.txt - Code");
}

TEST_F(SessionWatch, PausedAllowedOwnWindowAndNothingInFrontAreNotJudged) {
  start();
  w.sim.set_hidden(kMail, false);
  struct Case {
    const char* name;
    std::function<void()> arrange;
  } cases[] = {
      {"paused",
       [&] {
         std::lock_guard l(w.app.state.mu);
         w.app.state.session->paused = true;
       }},
      {"allowed",
       [&] {
         std::lock_guard l(w.app.state.mu);
         w.app.state.session->allowed_until = w.clock.uptime() + std::chrono::seconds(60);
       }},
      {"own window",
       [&] {
         // The fixture's own pid, an accessory application, stands for the app's own window in
         // front.
         w.sim.add_app(4242, "Quellmark", std::nullopt, ActivationPolicy::accessory);
         w.sim.set_front(4242);
       }},
      {"nothing", [&] { w.sim.set_front(std::nullopt); }},
  };
  // Each case first clears pause and allowance and puts the unhidden Mail in front, so only the
  // case's own arrangement keeps it from being hidden.
  for (const auto& c : cases) {
    {
      std::lock_guard l(w.app.state.mu);
      w.app.state.session->paused = false;
      w.app.state.session->allowed_until.reset();
    }
    w.sim.set_front(kMail);
    c.arrange();
    w.tick();
    EXPECT_FALSE(w.sim.is_hidden(kMail)) << c.name;
  }
  // The allowance over, the step judges again and forgets the allowance.
  {
    std::lock_guard l(w.app.state.mu);
    // An allowance ending at the current uptime already counts as over.
    w.app.state.session->allowed_until = w.clock.uptime();
  }
  w.sim.set_front(kMail);
  w.tick();
  EXPECT_TRUE(w.sim.is_hidden(kMail));
  EXPECT_FALSE(session().allowed_until);
}

TEST_F(SessionWatch, IdleAwayAndTimeOut) {
  start();
  struct Case {
    double idle;
    bool away;
    double credited;  // over one 0.5 s step
  } cases[] = {{0, false, 0.5}, {300.0, false, 0.5}, {300.5, true, 0}, {2100.0, true, 0}};
  for (const auto& c : cases) {
    w.sim.set_idle(c.idle);
    const double before = session().segment_focused;
    w.after(0.5);
    EXPECT_EQ(session().away, c.away) << c.idle;
    EXPECT_DOUBLE_EQ(session().segment_focused - before, c.credited) << c.idle;
  }
  EXPECT_EQ(tray_title(), "Thesis \u00B7 away");

  // Past 2100 s of idle time the session ends: the notice waits as a pending banner, the log gets
  // the line and the crash record is removed.
  w.sim.set_idle(2100.5);
  w.after(0.5);
  EXPECT_FALSE(running());
  EXPECT_EQ(w.app.pending_banner.text, "Thesis ended at 14:05. Nobody was here.");
  auto log = load_log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].project, "Thesis");
  EXPECT_FALSE(w.home.get("session.json"));
}

TEST_F(SessionWatch, StudyingWaitsLongerAndAPausedSessionStillTimesOut) {
  start(Mode::studying);
  // Studying waits longer before marking the user away; 1200.5 s is already past its threshold.
  w.sim.set_idle(1200.5);
  w.after(0.5);
  EXPECT_TRUE(session().away);
  {
    std::lock_guard l(w.app.state.mu);
    w.app.state.session->paused = true;
  }
  // Pausing does not stop the time-out: 3000 s keeps the session, 3000.5 s ends it.
  w.sim.set_idle(3000.0);
  w.after(0.5);
  EXPECT_TRUE(running());
  w.sim.set_idle(3000.5);
  w.after(0.5);
  EXPECT_FALSE(running());
}

TEST_F(SessionWatch, CreditingCapsALateStep) {
  start();
  // A single step 30 s late credits only 2 s.
  w.after(30);  // the machine was busy: at most two seconds count
  EXPECT_DOUBLE_EQ(session().segment_focused, 2.0);
  w.clock.sleep_machine(std::chrono::hours(1));  // a closed lid: uptime stood still
  // The clock's uptime did not move, so this step credits nothing more.
  w.tick();
  EXPECT_DOUBLE_EQ(session().segment_focused, 2.0);
}

TEST_F(SessionWatch, TrayTitleFollowsTheDay) {
  struct Case {
    std::uint64_t logged;  // focused seconds logged earlier today
    std::optional<std::uint32_t> daily;
    const char* title;
  } cases[] = {{59 * 60, std::nullopt, "Thesis 59m"},
               {125 * 60 + 30, std::nullopt, "Thesis 2h 05m"},
               {30 * 60, 60, "Thesis 30/60m"}};
  for (const auto& c : cases) {
    // put replaces the log each case, so only this case's earlier seconds count toward the day.
    w.home.put("sessions.jsonl", log_line(Entry{"Thesis", Mode::building, 1'749'980'000,
                                                1'749'980'000 + c.logged, c.logged, std::nullopt}));
    start(Mode::building, std::nullopt, c.daily);
    w.tick();
    EXPECT_EQ(tray_title(), c.title);
    finish_session(w.app);
    w.shell.pump();
  }
}

TEST_F(SessionWatch, UnchangedTitleIsNotSentAgain) {
  start();
  w.tick();
  // Counts set_tray_title operations the shell has received so far.
  auto count = [&] {
    int n = 0;
    for (const auto& op : w.shell.ops()) n += op.starts_with("set_tray_title");
    return n;
  };
  const int sent = count();
  w.tick();
  w.tick();
  EXPECT_EQ(count(), sent);
  {
    std::lock_guard l(w.app.state.mu);
    w.app.state.session->paused = true;
  }
  // Pausing changes the title, so exactly one more set_tray_title is sent.
  w.tick();
  EXPECT_EQ(count(), sent + 1);
  EXPECT_EQ(tray_title(), "Thesis \u00B7 paused");
}

TEST_F(SessionWatch, DailyTargetCardOnceAtTheTarget) {
  // 3590 s logged earlier; the session's 1 s steps reach 3599 s after nine and the 60-minute
  // target of 3600 s on the tenth.
  w.home.put("sessions.jsonl",
             log_line(Entry{"Thesis", Mode::building, 1'749'980'000, 1'749'983'590, 3590, std::nullopt}));
  start(Mode::building, std::nullopt, 60);
  for (int i = 0; i < 9; ++i) w.after(1);  // 3599 s
  EXPECT_FALSE(card_current(w.app));
  w.after(1);  // 3600 s
  auto card = card_current(w.app);
  ASSERT_TRUE(card);
  EXPECT_EQ(card_json(*card), R"({"kind":"target","project":"Thesis","minutes":60})");
  hide_card(w.app);
  // The target card comes once a day: after it is hidden the next step does not bring it back.
  w.after(1);
  EXPECT_FALSE(card_current(w.app));
}

TEST_F(SessionWatch, EndCardCountsTheDaysEarlierSessions) {
  w.home.put("sessions.jsonl",
             log_line(Entry{"Thesis", Mode::building, 1'749'980'000, 1'749'981'800, 1800, std::nullopt}));
  start(Mode::building, std::nullopt, 60);
  // 1800 s logged plus 60 s in this session give 1860 s, which the end card shows as 31 minutes.
  for (int i = 0; i < 60; ++i) w.after(1);
  request_end_card(w.app);
  auto card = card_current(w.app);
  ASSERT_TRUE(card);
  EXPECT_EQ(card_json(*card),
            R"({"kind":"end","project":"Thesis","minutes":31,"target_minutes":60,"note":null})");
}

TEST_F(SessionWatch, PlanningJudgesTheBrowsersPageEvenWithProjectWords) {
  // The poker page is judged as a distraction while planning and moved away after a 3 s grace.
  start(Mode::planning);
  const Id poker = w.sim.add_window(kChrome, "Online Poker - Play Now");
  w.sim.add_address_field(poker, "https://www.pokerstars.com/");
  w.sim.set_front(kChrome);
  w.tick();
  EXPECT_EQ(banner(), "\u201COnline Poker - Play Now\u201D is a distraction while planning");
  w.after(3);
  EXPECT_TRUE(w.sim.minimized(poker));
}

TEST_F(SessionWatch, BlockEndCardThenTheEnd) {
  // Ten minutes on the project earlier today, then a block from 14:04 to 14:07 whose session
  // starts a minute late: the card counts the two minutes of the block's own session alone.
  append_log("Thesis", Mode::building, kSunday1405 - 3600, kSunday1405 - 3000, 600, std::nullopt);
  // The block ends 120 s after the session starts, at 14:07.
  BlockRun block{"b1", "Deep work", std::nullopt, static_cast<std::uint64_t>(kSunday1405) + 120, false};
  start(Mode::building, block);
  // 239 half-second steps are 119.5 s, still inside the block; the next step reaches its end.
  for (int i = 0; i < 239; ++i) w.after(0.5);
  EXPECT_FALSE(card_current(w.app));
  w.after(0.5);  // the block's end
  auto card = card_current(w.app);
  ASSERT_TRUE(card);
  EXPECT_EQ(card_json(*card), R"({"kind":"blockend","name":"Deep work","minutes":2})");
  // The session keeps running 180 s past the block's end, then ends with a 5 s banner, and the log
  // holds the earlier line and this one.
  w.after(179);
  EXPECT_TRUE(running());
  w.after(1);
  EXPECT_FALSE(running());
  EXPECT_EQ(banner(), "Deep work is done");
  expect_banner_for(5);
  ASSERT_EQ(load_log().size(), 2u);
}

TEST(SessionAtMidnight, SplitsTheSessionAndReportsAllOfIt) {
  struct Case {
    const char* name;
    bool block;
    bool target_card_next_day;  // an unplanned session may show it again; a block session not
    const char* reason;
  } cases[] = {{"block session", true, false, "early"}, {"unplanned session", false, true, "done"}};
  for (const Case& c : cases) {
    WatchApp late{1'750'024'790};  // 23:59:50 in Berlin
    // Signed in, so the session's report goes to the account queue that the test reads at the end.
    testing::SignedIn signed_in;
    late.app.account.pass_running = true;  // no sync pass runs: what the session reports stays queued
    late.config(kDesk);
    late.sim.add_app(kCode, "Code", "/Applications/Visual Studio Code.app");
    late.sim.add_window(kCode, "thesis.tex - Code");
    late.sim.set_front(kCode);
    Project p;
    p.name = "Thesis";
    p.keywords = {"thesis"};
    // A one-minute target is crossed within the 65 s run into the new day.
    p.daily_minutes = 1;
    std::optional<BlockRun> block;
    // The block ends two hours after the start, so midnight falls inside it.
    if (c.block) block = BlockRun{"b1", "Thesis", std::nullopt, 1'750'024'790 + 7200, false};
    begin_session(late.app, p, Mode::building, block);
    for (int i = 0; i < 18; ++i) {  // 9 s before midnight
      late.clock.advance_secs(0.5);
      watch_tick(late.app);
    }
    late.clock.advance_secs(1.5);  // past midnight
    watch_tick(late.app);
    late.shell.pump();

    // At midnight the part before it is logged at once: 9 focused seconds from the session's start
    // up to midnight, 10 s later.
    auto log = load_log();
    ASSERT_EQ(log.size(), 1u) << c.name;
    EXPECT_EQ(log[0].focused_secs, 9u);
    EXPECT_EQ(log[0].start, 1'750'024'790u);
    EXPECT_EQ(log[0].end, 1'750'024'800u);
    // The running status counts 1 s for the new day and 10 s for the whole session.
    auto status = status_snapshot(late.app);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->session_secs, 1u);
    EXPECT_EQ(status->total_secs, 10u);
    // The crash record's start moves to midnight, so a crash would not log the earlier part a
    // second time.
    auto recovery = read_recovery(*late.home.get("session.json"));
    ASSERT_TRUE(recovery);
    EXPECT_EQ(recovery->started, 1'750'024'800u);

    for (int i = 0; i < 130; ++i) {  // 65 s into the new day: past the target of a minute
      late.clock.advance_secs(0.5);
      watch_tick(late.app);
    }
    late.shell.pump();
    // Only the unplanned session shows the target card again in the new day.
    EXPECT_EQ(card_current(late.app).has_value(), c.target_card_next_day) << c.name;
    finish_session(late.app);
    late.shell.pump();

    // The end reports the whole session, the part before midnight too: 9 + 66.5 seconds.
    auto queue = read_queue(*read_file(queue_path()));
    ASSERT_TRUE(queue && !queue->ops.empty()) << c.name;
    const auto* end = std::get_if<op::End>(&queue->ops.back());
    ASSERT_TRUE(end) << c.name;
    // The end report carries the session's original start, before midnight.
    EXPECT_EQ(end->local, 1'750'024'790u);
    EXPECT_EQ(end->focused_sec, 75u) << c.name;
    EXPECT_EQ(end->reason, c.reason);
    // The two lines split those seconds between the days: each second is logged once.
    log = load_log();
    ASSERT_EQ(log.size(), 2u) << c.name;
    EXPECT_EQ(log[1].start, 1'750'024'800u);
    EXPECT_EQ(log[0].focused_secs + log[1].focused_secs, end->focused_sec) << c.name;
  }
}

// The day before midnight that a full disk kept from the log is logged by the running app
// once there is space, before the session's own end: each second still logged once.
TEST(SessionAtMidnight, ADayTheDiskCouldNotTakeIsLoggedOnceThereIsSpace) {
  WatchApp late{1'750'024'790};  // 23:59:50 in Berlin
  late.config(kDesk);
  Project p;
  p.name = "Thesis";
  p.keywords = {"thesis"};
  begin_session(late.app, p, Mode::building, std::nullopt);
  for (int i = 0; i < 18; ++i) {  // 9 s before midnight
    late.clock.advance_secs(0.5);
    watch_tick(late.app);
  }
  {
    // While this limit is in scope writes fail, so the midnight split cannot reach the log.
    testing::FileSizeLimit disk(0);
    late.clock.advance_secs(1.5);  // past midnight
    watch_tick(late.app);
  }
  EXPECT_EQ(load_log().size(), 0u);
  // The first step with space again logs the earlier day with its original numbers.
  late.clock.advance_secs(0.5);
  watch_tick(late.app);
  auto log = load_log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].start, 1'750'024'790u);
  EXPECT_EQ(log[0].end, 1'750'024'800u);
  EXPECT_EQ(log[0].focused_secs, 9u);
  for (int i = 0; i < 20; ++i) {
    late.clock.advance_secs(0.5);
    watch_tick(late.app);
  }
  const auto status = status_snapshot(late.app);
  ASSERT_TRUE(status);
  finish_session(late.app);
  late.shell.pump();
  log = load_log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].start, 1'750'024'800u);
  // The two lines together hold exactly the status total from before the end: no second is logged
  // twice.
  EXPECT_EQ(log[0].focused_secs + log[1].focused_secs, status->total_secs);
}

// ---- the verdict rules

Project thesis(std::vector<std::string> keywords = {"thesis"}) {
  Project p;
  p.name = "Thesis";
  p.keywords = std::move(keywords);
  return p;
}

// `name` is the last of `names`, so every call must pass at least one name.
FrontWindow front(std::vector<std::string> names, std::string title, std::optional<Category> category = {}) {
  FrontWindow f;
  f.names = names;
  f.name = names.back();
  f.title = std::move(title);
  f.category = category;
  return f;
}

TEST(Verdicts, RulesInOrder) {
  auto config = json::read_text<Config>(kDesk);
  ASSERT_TRUE(config);
  // Adds a reader role so the verdicts can be checked for a role that is no browser.
  config->desk.roles.reader = {AppRef{"Preview", "Preview", ""}};
  using K = Verdict::Kind;
  // 40 ASCII characters, then ten two-byte characters: the shown title keeps 48 characters, not 48
  // bytes, ending after eight of them.
  const std::string long_title =
      std::string(40, 'x') + "\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9 tail";
  struct Case {
    const char* name;
    Mode mode;
    std::vector<std::string> keywords;
    FrontWindow item;
    K kind;
    std::string text;
    // Grace in seconds: 2 for the editor, 10 for a browser off the project, 3 for a distraction, 0
    // when nothing is warned or the whole application is hidden.
    std::uint64_t grace;
  } cases[] = {
      {"system app", Mode::building, {"thesis"}, front({"finder"}, "x"), K::pass, "", 0},
      {"always allowed", Mode::building, {"thesis"}, front({"Music"}, "x"), K::pass, "", 0},
      {"no role",
       Mode::building,
       {"thesis"},
       front({"Mail"}, "x"),
       K::hide,
       "Mail isn't part of Building",
       0},
      {"no window", Mode::building, {"thesis"}, front({"Code"}, ""), K::pass, "", 0},
      {"placeholder", Mode::building, {"thesis"}, front({"Code"}, "  Untitled "), K::pass, "", 0},
      {"placeholder and more", Mode::building, {"thesis"}, front({"Code"}, "Loading page"), K::pass, "", 0},
      {"placeholder glued on",
       Mode::building,
       {"thesis"},
       front({"Code"}, "Loading\u2026"),
       K::warn,
       "\u201CLoading\u2026\u201D isn't Thesis",
       2},
      {"editor on the project", Mode::building, {"thesis"}, front({"Code"}, "THESIS.tex"), K::pass, "", 0},
      {"editor off it",
       Mode::building,
       {"thesis"},
       front({"Code"}, "notes.txt - Code"),
       K::warn,
       "\u201Cnotes.txt - Code\u201D isn't Thesis",
       2},
      {"editor without words", Mode::building, {}, front({"Code"}, "notes.txt"), K::pass, "", 0},
      {"shown title cut at 48",
       Mode::building,
       {"thesis"},
       front({"Code"}, long_title),
       K::warn,
       "\u201C" + std::string(40, 'x') +
           "\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u201D isn't Thesis",
       2},
      {"browser off the project",
       Mode::building,
       {"thesis"},
       front({"Google Chrome"}, "Reddit"),
       K::warn,
       "\u201CReddit\u201D isn't Thesis",
       10},
      {"planning: watched category",
       Mode::planning,
       {"thesis"},
       front({"Google Chrome"}, "Poker night", Category::gambling),
       K::warn,
       "\u201CPoker night\u201D is a distraction while planning",
       3},
      {"planning: unwatched category",
       Mode::planning,
       {"thesis"},
       front({"Google Chrome"}, "Radio", Category::music),
       K::pass,
       "",
       0},
      {"planning: fine",
       Mode::planning,
       {"thesis"},
       front({"Google Chrome"}, "YouTube", Category::fine),
       K::pass,
       "",
       0},
      {"planning: distraction words",
       Mode::planning,
       {"thesis"},
       front({"Google Chrome"}, "Home / X"),
       K::warn,
       "\u201CHome / X\u201D is a distraction while planning",
       3},
      {"no words: words of distraction",
       Mode::building,
       {},
       front({"Google Chrome"}, "Twitch"),
       K::warn,
       "\u201CTwitch\u201D is a distraction while building",
       3},
      {"notes", Mode::planning, {"thesis"}, front({"Notes"}, "shopping list"), K::pass, "", 0},
      {"reader that is no browser",
       Mode::studying,
       {"thesis"},
       front({"Preview"}, "cat.pdf"),
       K::pass,
       "",
       0},
      {"browser by name only",
       Mode::studying,
       {"thesis"},
       front({"Firefox"}, "x"),
       K::hide,
       "Firefox isn't part of Studying",
       0},
  };
  for (const auto& c : cases) {
    // Each case judges one front window against a Thesis project with the case's keywords and
    // mode; kind, text and grace must all match.
    Verdict v = judge_front(*config, thesis(c.keywords), c.mode, c.item);
    EXPECT_EQ(v.kind, c.kind) << c.name;
    EXPECT_EQ(v.text, c.text) << c.name;
    EXPECT_EQ(v.grace, c.grace) << c.name;
  }
}

// An application opened during the session and hidden by the step is in the crash record
// at once: a crash then still brings it back.
TEST_F(SessionWatch, AHideByTheStepRewritesTheCrashRecord) {
  start();
  constexpr Pid kSteam = 51;
  // An application that was not open when the session started.
  w.sim.add_app(kSteam, "Steam", "/Applications/Steam.app");
  w.sim.set_front(kSteam);
  w.tick();
  ASSERT_TRUE(w.sim.is_hidden(kSteam));
  auto recovery = read_recovery(*w.home.get("session.json"));
  ASSERT_TRUE(recovery);
  std::vector<Pid> hidden;
  for (const Hidden& h : session().hidden) hidden.push_back(h.pid);
  // The crash record is rewritten on the step that hides it, listing the same pids in the same
  // order as the session.
  EXPECT_EQ(recovery->hidden, hidden);
  EXPECT_EQ(recovery->hidden.back(), kSteam);
}

}  // namespace
}  // namespace quellmark
