/*
 * Exercises the watch step outside a session: a pending notice held until the user is back,
 * prompts for due plan blocks and for daily project targets, and the distraction watch in its
 * straight, gentle and blunt tones. The Outside fixture puts an editor in front of a browser whose
 * tab is a distracting site, so nothing is counted until a test brings the browser forward. Tests
 * move time with after and run_for; each half-second step advances the controlled clock, pumps the
 * shell and runs one watch step. Results are read back through the current card, the banner text,
 * the watch's per-label seconds and the files in the temporary home.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "config/session_log.hpp"
#include "focus/session.hpp"
#include "focus/watch.hpp"
#include "focus/watch_commands.hpp"
#include "watch/watch_fixture.hpp"

namespace quellmark {
namespace {

using testing::WatchApp;
using Id = SimulatedDesktop::ElementId;
using nlohmann::json;

// Pids of the simulated applications; they must differ from 4242, the pid the fixture gives the
// app itself.
constexpr Pid kChrome = 31;
constexpr Pid kCode = 21;
constexpr std::int64_t kMonday0930 = 1'749'454'200;  // 2025-06-09 09:30 in Berlin

// The start wall time is a constructor argument so a fixture built on this one can open the
// desktop at another hour; TEST_F uses the default, 09:30.
struct Outside : ::testing::Test {
  WatchApp w;
  // The distracting tab's window, kept so tests can check whether the blunt tone minimized it.
  Id tab = 0;

  explicit Outside(std::int64_t wall = kMonday0930) : w(wall) {
    w.sim.add_app(kChrome, "Google Chrome", "/Applications/Google Chrome.app");
    w.sim.add_app(kCode, "Code", "/Applications/Visual Studio Code.app");
    tab = w.sim.add_window(kChrome, "Funny cats - YouTube");
    w.sim.add_address_field(tab, "https://www.youtube.com/watch?v=1");
    w.sim.add_window(kCode, "main.cpp - Code");
    w.sim.set_front(kCode);
  }

  // Ticks every half second for `secs` seconds.
  void run_for(double secs) {
    // Each pass is one after(0.5), so run_for(60) is 120 steps and run_for(59.5) is 119, which
    // leaves the count half a second short of a minute.
    for (double t = 0; t < secs; t += 0.5) w.after(0.5);
  }
  // Returns the card as its JSON text, so a test compares the whole card, or nullopt when none is
  // up.
  std::optional<std::string> card() {
    auto c = card_current(w.app);
    return c ? std::optional(card_json(*c)) : std::nullopt;
  }
  std::string banner() { return banner_text(w.app); }
  // Reads under WatchLock because the watch state is shared with the step; a label never counted,
  // or cleared at midnight, reads as 0.
  double label_secs(const std::string& label) {
    WatchLock watch(w.app);
    auto it = watch->label_secs.find(label);
    return it == watch->label_secs.end() ? 0 : it->second;
  }
  // Writes a config with the watch enabled; `every` is the interval in minutes and `tone` selects
  // straight, gentle or blunt.
  void watch_on(const std::string& tone, int every = 1) {
    w.config(R"({"blocks_seeded": true, "watch": {"enabled": true, "every_minutes": )" +
             std::to_string(every) + R"(, "tone": ")" + tone + R"("}})");
  }
};

// The notice stays pending while the user has been idle 5 s and is shown on the first step with
// less idle time, then cleared so it is shown only once.
TEST_F(Outside, PendingNoticeWaitsForTheUserOnce) {
  set_pending_banner(w.app, "Thesis ended at 14:05. Nobody was here.");
  w.sim.set_idle(5.0);
  w.tick();
  EXPECT_EQ(banner(), "");
  w.sim.set_idle(4.9);
  w.tick();
  EXPECT_EQ(banner(), "Thesis ended at 14:05. Nobody was here.");
  EXPECT_FALSE(w.app.pending_banner.text);
  // The banner's timer must be asleep before the clock moves; the two advances then show it is
  // still up at 7.75 s and gone at 8 s.
  ASSERT_TRUE(w.clock.wait_for_sleeper_in(std::chrono::seconds(8)));
  w.clock.advance_secs(7.75);
  w.shell.pump();
  EXPECT_TRUE(w.shell.window_state("banner")->visible);
  w.clock.advance_secs(0.25);
  w.shell.pump();
  EXPECT_FALSE(w.shell.window_state("banner")->visible);
}

struct BlockPrompts : Outside {
  // `extra` is spliced in before the closing brace, so it must start with a comma; the block runs
  // 09:00 to 10:00 on days 0 to 4.
  void plan(const std::string& extra = "") {
    w.config(R"({"blocks_seeded": true, "blocks": [
      {"id": "b1", "name": "Deep work", "kind": "building", "start": "09:00", "minutes": 60, "days": [0,1,2,3,4]}
    ])" + extra +
             "}");
  }
};

// At 09:30 the hour-long block that began at 09:00 has 30 minutes left, which the card reports as
// "left".
TEST_F(BlockPrompts, DueBlockIsPromptedOnceWithTheMinutesLeft) {
  plan();
  w.sim.set_idle(5000);  // only the start prompt cares about idleness
  w.tick();
  EXPECT_EQ(
      card(),
      R"({"kind":"block","id":"b1","name":"Deep work","block_kind":"building","minutes":60,"left":30})");
  // Hiding the card counts as handling the block: a minute of steps later nothing is prompted
  // again.
  hide_card(w.app);
  w.after(60);
  EXPECT_EQ(card(), std::nullopt);  // handled for today
}

TEST_F(BlockPrompts, NothingWhenDoneOffAnotherCardOrOver) {
  struct Case {
    const char* name;
    std::string extra;
    std::int64_t wall;
    bool other_card;
  } cases[] = {
      {"ticked off", R"(, "done": {"2025-06-09": ["b1"]})", kMonday0930, false},
      {"prompts off", R"(, "start_prompts": false)", kMonday0930, false},
      {"another card up", "", kMonday0930, true},
      {"over at 10:00", "", kMonday0930 + 1800, false},
      {"not today", "", kMonday0930 - 2 * 86400, false},  // a Saturday
  };
  // A fresh app per case, each at its own wall time, so nothing handled in one case carries into
  // the next.
  for (const auto& c : cases) {
    WatchApp fresh(c.wall);
    fresh.config(R"({"blocks_seeded": true, "blocks": [
      {"id": "b1", "name": "Deep work", "kind": "offline", "start": "09:00", "minutes": 60, "days": [0,1,2,3,4]}
    ])" + c.extra +
                 "}");
    // A target card shown first must stay up: the block prompt never replaces it, so this case
    // expects "target" and every other case expects no card.
    if (c.other_card) show_card(fresh.app, cards::Target{"Thesis", 60});
    watch_tick(fresh.app);
    auto shown = card_current(fresh.app);
    EXPECT_EQ(shown ? std::string(card_kind(*shown)) : "", c.other_card ? "target" : "") << c.name;
  }
}

// The put-off is measured from the answer at 09:10, not from the first prompt at 09:05.
TEST_F(BlockPrompts, PutOffBlockReturnsTenMinutesLater) {
  w.clock.set_wall_secs(kMonday0930 - 1500);  // 09:05
  plan();
  w.tick();
  ASSERT_TRUE(card());
  w.after(300);  // 09:10
  auto later = w.shell.call("main", "block_later", {{"id", "b1"}});
  ASSERT_TRUE(later.ok);
  EXPECT_EQ(card(), std::nullopt);
  // 599.5 s after the put-off there is still no card; the next half second makes the full ten
  // minutes.
  w.after(599.5);
  EXPECT_EQ(card(), std::nullopt);
  w.after(0.5);  // 09:20
  EXPECT_NE(card(), std::nullopt);
}

TEST_F(BlockPrompts, AStartedBlockIsNotPromptedAgainThatDay) {
  plan();
  // The start runs asynchronously and posts to the main thread, so the loop pumps the shell and
  // polls for up to 500 × 10 ms until a status exists and no start is in progress.
  ASSERT_TRUE(start_block(w.app, "b1"));
  for (int i = 0; i < 500 && !(status_snapshot(w.app) && !w.app.start_in_progress.load()); ++i) {
    w.shell.pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(status_snapshot(w.app));
  finish_session(w.app);  // ended early
  w.after(0.5);
  // Once a block's session has started, ending it early does not bring back its prompt the same
  // day.
  EXPECT_EQ(card(), std::nullopt);
}

struct StartPrompts : Outside {
  StartPrompts() {
    // Only Thesis has a daily target; its earlier log line holds 1200 focused seconds, which the
    // start card shows as done_minutes 20.
    w.config(R"({"blocks_seeded": true, "projects": [
      {"name": "Idle project"}, {"name": "Thesis", "daily_minutes": 60, "mode": "planning"}]})");
    w.home.put("sessions.jsonl", log_line(Entry{"Thesis", Mode::planning, kMonday0930 - 3600,
                                                kMonday0930 - 2400, 1200, std::nullopt}));
    w.tick();  // the watch state is made now
  }
};

TEST_F(StartPrompts, FirstAfterTwoMinutesThenHourly) {
  w.after(120);
  EXPECT_EQ(card(), std::nullopt);  // more than 120 s must lie between
  // 120.5 s after the watch state was made, the start prompt appears for Thesis.
  w.after(0.5);
  EXPECT_EQ(card(),
            R"({"kind":"start","project":"Thesis","mode":"planning","done_minutes":20,"target_minutes":60})");
  // After the prompt is hidden, the next one waits an hour: none at 3600 s, one at 3600.5 s.
  hide_card(w.app);
  w.after(3600);
  EXPECT_EQ(card(), std::nullopt);
  w.after(0.5);
  EXPECT_NE(card(), std::nullopt);
}

TEST_F(StartPrompts, LaterIdleAndNotToday) {
  // With 61 s of idle time the step holds the prompt back.
  w.sim.set_idle(61);
  w.after(121);
  EXPECT_EQ(card(), std::nullopt);  // waits for the user without using up the prompt
  w.sim.set_idle(0);
  w.after(0.5);
  ASSERT_NE(card(), std::nullopt);
  // "later" silences the prompt for 1800 s; it returns on the first step after that.
  ASSERT_TRUE(w.shell.call("main", "prompt_answer", {{"answer", "later"}}).ok);
  w.after(1800);
  EXPECT_EQ(card(), std::nullopt);
  w.after(0.5);
  ASSERT_NE(card(), std::nullopt);
  // "not_today" holds for the rest of the day: two hours of steps show nothing.
  ASSERT_TRUE(w.shell.call("main", "prompt_answer", {{"answer", "not_today"}}).ok);
  w.after(7200);
  EXPECT_EQ(card(), std::nullopt);
  // The next day the answer no longer holds.
  w.clock.set_wall_secs(kMonday0930 + 86400);
  w.after(0.5);
  EXPECT_NE(card(), std::nullopt);
}

TEST_F(StartPrompts, AnyBlockInThePlanSilencesIt) {
  // The plan's only block is on day 6, so nothing is due on this Monday, yet the start prompt
  // still stays silent.
  w.config(R"({"blocks_seeded": true, "projects": [{"name": "Thesis", "daily_minutes": 60}],
    "blocks": [{"id": "x", "name": "Sunday only", "kind": "building", "start": "20:00", "minutes": 10, "days": [6]}]})");
  w.after(200);
  EXPECT_EQ(card(), std::nullopt);
}

TEST_F(Outside, StraightToneCardThenFine) {
  watch_on("straight");
  w.sim.set_front(kChrome);
  w.tick();
  run_for(59.5);
  EXPECT_EQ(card(), std::nullopt);
  w.after(0.5);  // 60 s counted
  EXPECT_EQ(
      card(),
      R"({"kind":"distraction","label":"YouTube","host":"youtube.com","minutes":1,"total_minutes":1,"tone":"straight"})");
  // Answering "fine" records the host as fine in config.json and drops the card.
  ASSERT_TRUE(w.shell.call("main", "watch_action", {{"action", "fine"}}).ok);
  EXPECT_NE(w.home.get("config.json")->find(R"("youtube.com": "fine")"), std::string::npos);
  EXPECT_EQ(card(), std::nullopt);
  // After a host is marked fine its time is no longer counted: ten more seconds leave the label's
  // total unchanged.
  const double before = label_secs("YouTube");
  run_for(10);
  EXPECT_EQ(label_secs("YouTube"), before);
}

TEST_F(Outside, StraightToneNeverReplacesACard) {
  watch_on("straight");
  w.sim.set_front(kChrome);
  // A card already up is left alone through 90 s on the distracting tab; after it is hidden, the
  // very next step shows the distraction card from the count kept meanwhile.
  show_card(w.app, cards::Target{"Thesis", 60});
  w.tick();
  run_for(90);
  EXPECT_EQ(std::string(card_kind(*card_current(w.app))), "target");
  hide_card(w.app);
  w.after(0.5);
  EXPECT_EQ(std::string(card_kind(*card_current(w.app))), "distraction");
}

TEST_F(Outside, GentleToneBannerAndSnooze) {
  watch_on("gentle");
  w.sim.set_front(kChrome);
  w.tick();
  run_for(60);
  EXPECT_EQ(banner(), "1 minutes on YouTube today. Back to it?");
  // Snoozing stops the banners but not the count: 60 s before plus 120 s during the snooze make
  // 180 s.
  ASSERT_TRUE(w.shell.call("main", "watch_action", {{"action", "snooze"}}).ok);
  run_for(120);
  EXPECT_EQ(banner(), "1 minutes on YouTube today. Back to it?");  // quiet meanwhile
  EXPECT_DOUBLE_EQ(label_secs("YouTube"), 180.0);                  // but counting
  // The next banner reports the day's total of 360.5 s as 6 minutes, not the minutes since the
  // snooze.
  run_for(180.5);
  EXPECT_EQ(banner(), "6 minutes on YouTube today. Back to it?");
}

TEST_F(Outside, TheGentleToneCountsAnewEachDay) {
  watch_on("gentle");
  w.sim.set_front(kChrome);
  w.tick();
  run_for(50);
  w.clock.set_wall_secs(kMonday0930 + 86400);
  // After the day changes, these 10 s plus the next 50 s make the new day's first 60 s.
  run_for(10);
  EXPECT_EQ(banner(), "");  // 50 s yesterday and 10 s today make no interval
  run_for(50);
  EXPECT_EQ(banner(), "1 minutes on YouTube today. Back to it?");
}

TEST_F(Outside, TheBluntToneGoesByTheDaysTotalAfterARestart) {
  // A day's total saved before a restart is loaded on the first step; at 120 s it is over the
  // one-minute interval, so the tab is locked at once.
  w.home.put("distractions.json", R"({"2025-06-09": {"YouTube": 120}})");
  watch_on("blunt");
  w.sim.set_front(kChrome);
  w.tick();
  EXPECT_TRUE(w.sim.minimized(tab));
  EXPECT_EQ(banner(), "YouTube is locked for today. You were on it 2 minutes.");
}

TEST_F(Outside, BluntToneLocksEveryDistractingWindow) {
  watch_on("blunt");
  w.sim.set_front(kChrome);
  w.tick();
  run_for(59.5);
  EXPECT_FALSE(w.sim.minimized(tab));
  w.after(0.5);
  EXPECT_TRUE(w.sim.minimized(tab));
  EXPECT_EQ(banner(), "YouTube is locked for today. You were on it 1 minutes.");

  // Another distracting window, ten seconds later: minimized at once, no second banner yet.
  auto second = w.sim.add_window(kChrome, "More cats - YouTube");
  w.sim.add_address_field(second, "https://youtube.com/watch?v=2");
  w.sim.set_front(kChrome);
  // banner_generation counts the banners started, which tells whether the second window raised a
  // banner of its own.
  const auto banners = w.app.banner_generation.load();
  w.after(10);
  // A window for an already locked label is minimized on the next step, but no new banner is
  // raised within 20 s of the last one.
  EXPECT_TRUE(w.sim.minimized(second));
  EXPECT_EQ(w.app.banner_generation.load(), banners);
  auto third = w.sim.add_window(kChrome, "Even more cats - YouTube");
  w.sim.add_address_field(third, "https://youtube.com/watch?v=3");
  w.sim.set_front(kChrome);
  w.after(10.5);  // more than 20 s since the last banner
  EXPECT_TRUE(w.sim.minimized(third));
  EXPECT_EQ(w.app.banner_generation.load(), banners + 1);
  EXPECT_EQ(banner(), "YouTube is locked for today. You were on it 1 minutes.");
}

TEST_F(Outside, CountsAreSavedAtMostEveryMinuteAndAtMidnight) {
  // With an interval of 100 minutes no gentle banner comes up during this test.
  watch_on("gentle", 100);
  w.sim.set_front(kChrome);
  w.tick();  // the first counting step saves
  EXPECT_EQ(*w.home.get("distractions.json"), "{\n  \"2025-06-09\": {\n    \"YouTube\": 0\n  }\n}");
  // 60 s after the first save the file still holds 0; only the step past 60 s writes again, with
  // 60.
  run_for(60);
  EXPECT_NE(w.home.get("distractions.json")->find("\"YouTube\": 0"), std::string::npos);
  w.after(0.5);
  EXPECT_NE(w.home.get("distractions.json")->find("\"YouTube\": 60"), std::string::npos);

  w.sim.set_front(kCode);
  // Crossing midnight saves the finished day's 60 s under its own key and starts the new day's
  // count at zero.
  w.clock.set_wall_secs(kMonday0930 + 86400);
  w.after(0.5);
  EXPECT_EQ(*w.home.get("distractions.json"), "{\n  \"2025-06-09\": {\n    \"YouTube\": 60\n  }\n}");
  EXPECT_EQ(label_secs("YouTube"), 0);  // the new day starts from nothing
}

TEST_F(Outside, TheUnsortedHostsStartAgainAtMidnight) {
  watch_on("gentle");
  const Id intranet = w.sim.add_window(kChrome, "Wiki");
  // The tab's host is counted in whole minutes while unsorted: 120 s give 2.
  w.sim.add_address_field(intranet, "http://intranet/home");  // no dot: never checked, stays unsorted
  w.sim.set_front(kChrome);
  run_for(120);
  EXPECT_EQ(watch_unsorted(w.app), (std::vector<std::pair<std::string, std::uint64_t>>{{"intranet", 2}}));

  // At midnight the unsorted counts are cleared, so the next 60 s give 1 minute for today alone.
  w.clock.set_wall_secs(kMonday0930 + 86400);
  w.after(0.5);
  run_for(60);
  // Yesterday's two minutes are gone: Settings lists today's minute alone.
  EXPECT_EQ(watch_unsorted(w.app), (std::vector<std::pair<std::string, std::uint64_t>>{{"intranet", 1}}));
}

}  // namespace
}  // namespace quellmark
