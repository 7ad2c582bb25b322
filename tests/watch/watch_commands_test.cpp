/*
 * Tests the watch commands that the "main" window calls through the shell. watch_today and
 * watch_unsorted report rounded minutes from the shared watch state, and watch_action handles the
 * distraction card's buttons. watch_sort files a host into the config, and prompt_answer records
 * the answer to the start prompt. Tests set the state under WatchLock, release it before calling a
 * command, and read the results back from the state, the config file and the shell's events.
 */
#include "focus/watch_commands.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "config/config_file.hpp"
#include "config/session_log.hpp"
#include "watch/watch_fixture.hpp"

namespace quellmark {
namespace {

using nlohmann::json;
using testing::WatchApp;

// Fails the test if the command errs, then re-parses the shell's value as plain json so that it
// compares equal with json::parse literals.
json answer(WatchApp& w, const std::string& command, json args = json::object()) {
  auto a = w.shell.call("main", command, std::move(args));
  EXPECT_TRUE(a.ok) << command << ": " << a.value.dump();
  return json::parse(a.value.dump());
}

// Counts the "config" events with a null payload that the shell sent to the main window.
int config_events(WatchApp& w) {
  int n = 0;
  for (const auto& [event, payload] : w.shell.events_of("main")) n += event == "config" && payload.is_null();
  return n;
}

TEST(WatchToday, MinutesRoundHalfUpAndZeroIsLeftOut) {
  WatchApp w;
  {
    // The lock lives only in this block, so the command below can take it.
    WatchLock watch(w.app);
    // Minutes are seconds over 60, rounded half up: 29 gives 0 and is dropped, 30 gives 1, 89.9
    // gives 1, 90 gives 2 and 44.9 gives 1.
    watch->label_secs = {{"A", 29}, {"B", 30}, {"C", 89.9}, {"D", 90}, {"E", 44.9}};
  }
  EXPECT_EQ(answer(w, "watch_today"), json::parse(R"({"B":1,"C":1,"D":2,"E":1})"));
}

TEST(WatchToday, FirstUseReadsTodaysCountsFromTheFile) {
  WatchApp w;
  const std::string today = today_key(w.clock);
  // Only today's entry is loaded. 59 seconds round to one minute, and the old day's 600 seconds
  // are ignored.
  w.home.put("distractions.json", "{\"2020-01-01\": {\"Old\": 600}, \"" + today + "\": {\"YouTube\": 59}}");
  EXPECT_EQ(answer(w, "watch_today"), json::parse(R"({"YouTube":1})"));
  WatchLock watch(w.app);
  EXPECT_EQ(watch->label_secs, (LabelSecs{{"YouTube", 59.0}}));
  EXPECT_EQ(watch->day, today);
}

TEST(WatchUnsorted, FiledAndTinyHostsAreLeftOut) {
  WatchApp w;
  w.config(R"({"watch": {"sites": {"filed.net": "news"}}})");
  {
    WatchLock watch(w.app);
    // filed.net is already filed in the config, and tiny.net rounds to zero minutes. The rest are
    // listed by host: a.net's 30 s gives 1 and b.net's 95 s gives 2.
    watch->unsorted_secs = {{"b.net", 95}, {"a.net", 30}, {"filed.net", 600}, {"tiny.net", 29.5}};
  }
  EXPECT_EQ(answer(w, "watch_unsorted"), json::parse(R"([["a.net",1],["b.net",2]])"));
}

struct Cards : ::testing::Test {
  WatchApp w;
  Cards() {
    w.config(R"({"projects": [{"name": "Thesis"}]})");
    // Every test starts with a distraction card for site.net on screen and one project configured.
    show_card(w.app, cards::Distraction{"site.net", "site.net", 3, 3, Tone::straight});
    w.shell.pump();
  }
  // An empty host stands for an application rather than a site. The snooze set here shows whether
  // the action clears it.
  void distraction(std::optional<std::string> host) {
    WatchLock watch(w.app);
    watch->current_host = std::move(host);
    watch->unsorted_secs["site.net"] = 120;
    watch->snooze_until = w.clock.uptime() + std::chrono::hours(1);
  }
  std::optional<Instant> snooze() {
    WatchLock watch(w.app);
    return watch->snooze_until;
  }
};

TEST_F(Cards, FineFilesTheSiteOfTheCard) {
  distraction("site.net");
  answer(w, "watch_action", {{"action", "fine"}});
  w.shell.pump();
  EXPECT_EQ(load_config().watch.sites.at("site.net"), Category::fine);
  EXPECT_EQ(load_config().projects.size(), 1u);  // the rest of the settings stays
  EXPECT_EQ(answer(w, "watch_unsorted"), json::array());
  // Filing the site sends exactly one config event.
  EXPECT_EQ(config_events(w), 1);
  EXPECT_FALSE(has_card(w.app));
  EXPECT_FALSE(w.shell.window_state("card")->visible);
  EXPECT_EQ(snooze(), std::nullopt);
}

TEST_F(Cards, FineAboutAnApplicationOnlyClosesTheCard) {
  distraction(std::nullopt);
  const auto before = w.home.get("config.json");
  answer(w, "watch_action", {{"action", "fine"}});
  EXPECT_EQ(w.home.get("config.json"), before);
  EXPECT_EQ(config_events(w), 0);
  EXPECT_FALSE(has_card(w.app));
  EXPECT_EQ(snooze(), std::nullopt);
}

// The actions run in turn on the same state. Snooze sets 300 s, break sets 1800 s, and a
// capitalised word or "close" leaves no snooze.
TEST_F(Cards, SnoozeBreakAndOtherWords) {
  distraction("site.net");
  const Instant now = w.clock.uptime();
  struct Case {
    const char* action;
    std::optional<Instant> until;
  } cases[] = {{"snooze", now + std::chrono::seconds(300)},
               {"break", now + std::chrono::seconds(1800)},
               {"Snooze", std::nullopt},
               {"snooze", now + std::chrono::seconds(300)},
               {"close", std::nullopt}};
  for (const auto& c : cases) {
    answer(w, "watch_action", {{"action", c.action}});
    EXPECT_EQ(snooze(), c.until) << c.action;
  }
}

TEST_F(Cards, CloseMinimizesTheLastDistractingWindow) {
  w.sim.add_app(31, "Google Chrome", "/Applications/Google Chrome.app");
  auto win = w.sim.add_window(31, "YouTube");
  w.sim.set_attribute(win, "AXMinimized", false);
  {
    WatchLock watch(w.app);
    AxResult focused = w.sim.ax_copy_attribute(w.sim.ax_application(31), kAxFocusedWindow);
    ASSERT_TRUE(focused.element());
    watch->current_window = CurrentWindow{*focused.element(), 31};
  }
  answer(w, "watch_action", {{"action", "close"}});
  w.shell.pump();
  EXPECT_TRUE(w.sim.minimized(win));
  // Minimizing the window must also release the app's reference to it.
  EXPECT_EQ(w.sim.live_references(win), 0);
  {
    WatchLock watch(w.app);
    EXPECT_FALSE(watch->current_window);
  }
  answer(w, "watch_action", {{"action", "close"}});  // nothing recorded: only the card goes
  EXPECT_FALSE(has_card(w.app));
}

TEST(WatchSort, FilesTheHostOrAnswersTheWriteError) {
  WatchApp w;
  w.config("{}");
  {
    WatchLock watch(w.app);
    watch->unsorted_secs = {{"odd.net", 300}};
  }
  ::chmod(w.home.data().c_str(), 0500);
  auto refused = w.shell.call("main", "watch_sort", {{"host", "odd.net"}, {"category", "news"}});
  ::chmod(w.home.data().c_str(), 0700);
  if (::geteuid() != 0) {  // root writes anyway
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, "Permission denied (os error 13)");
    EXPECT_EQ(config_events(w), 0);
    // After the refused write the host stays unsorted: 300 s is 5 minutes.
    EXPECT_EQ(answer(w, "watch_unsorted"), json::parse(R"([["odd.net",5]])"));
  }
  EXPECT_EQ(answer(w, "watch_sort", {{"host", "odd.net"}, {"category", "news"}}), nullptr);
  EXPECT_EQ(load_config().watch.sites.at("odd.net"), Category::news);
  EXPECT_EQ(answer(w, "watch_unsorted"), json::array());

  // An unknown category is refused while the arguments are read, before any write.
  auto bad = w.shell.call("main", "watch_sort", {{"host", "x.net"}, {"category", "Boring"}});
  EXPECT_FALSE(bad.ok);
  EXPECT_NE(bad.value.get<std::string>().find("invalid args `category` for command `watch_sort`"),
            std::string::npos);
}

// Every answer sets the last prompt to 30 minutes before now. Only not_today also marks today as a
// day without prompts.
TEST(PromptAnswer, LaterAndNotToday) {
  WatchApp w;
  const Instant now = w.clock.uptime();
  struct Case {
    const char* answer;
    std::optional<Instant> last;
    std::optional<std::string> no_prompt_day;
  } cases[] = {{"later", now - std::chrono::seconds(1800), std::nullopt},
               {"whatever", now - std::chrono::seconds(1800), std::nullopt},
               {"not_today", now - std::chrono::seconds(1800), today_key(w.clock)}};
  for (const auto& c : cases) {
    answer(w, "prompt_answer", {{"answer", c.answer}});
    WatchLock watch(w.app);
    EXPECT_EQ(watch->last_start_prompt, c.last) << c.answer;
    EXPECT_EQ(watch->no_prompt_day, c.no_prompt_day) << c.answer;
  }
}

}  // namespace
}  // namespace quellmark
