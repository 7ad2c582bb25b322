// The banner: placement, the generation rule and the text slot.
#include <gtest/gtest.h>

#include "app/banner.hpp"
#include "harness/test_app.hpp"

namespace quellmark {
namespace {

using testing::TestApp;

TEST(BannerPlacement, CentredAcrossTheMonitorFortyBelowItsTop) {
  struct Case {
    Monitor monitor;
    double x, y;
  };
  const Case cases[] = {
      {{"", 1440, 0, 2560, 1440, 2}, 1040, 40},  // 720 + (1280 - 640) / 2
      {{"", 0, 0, 1920, 1080, 1}, 640, 40},     {{"", -1920, -200, 1920, 1080, 1}, -1920 + 640, -160},
      {{"", 0, 0, 3000, 2000, 1.5}, 680, 40},  // non-integer scale, no rounding
      {{"", 0, 0, 600, 400, 1}, -20, 40},      // narrower than the banner
  };
  for (const Case& c : cases) {
    const LogicalPoint p = banner_position(c.monitor);
    EXPECT_DOUBLE_EQ(p.x, c.x);
    EXPECT_DOUBLE_EQ(p.y, c.y);
  }
}

struct BannerTest : ::testing::Test {
  TestApp t;

  void show(const std::string& text, std::uint64_t secs) {
    const std::size_t asleep = t.clock.sleepers();  // time stands still between the calls
    show_banner(t.app, text, secs);
    ASSERT_TRUE(t.clock.wait_for_sleepers(asleep + 1));
  }
  void advance(int secs) {
    t.clock.advance(std::chrono::seconds(secs));
    t.shell.pump();
  }
  bool visible() { return t.shell.window_state("banner")->visible; }
};

TEST_F(BannerTest, ShownAtItsPlaceWithoutFocusAndItsTextSentToTheBannerWindowOnly) {
  t.shell.set_current_monitor(Monitor{"", 1440, 0, 2560, 1440, 2});
  show("Blocked: Steam", 6);
  auto state = t.shell.window_state("banner");
  EXPECT_TRUE(state->visible);
  EXPECT_FALSE(state->focused);
  EXPECT_DOUBLE_EQ(state->position.x, 1040);
  EXPECT_DOUBLE_EQ(state->position.y, 40);
  auto events = t.shell.events_of("banner");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "banner");
  EXPECT_EQ(events[0].second, "Blocked: Steam");
  EXPECT_TRUE(t.shell.events_of("main").empty());
}

TEST_F(BannerTest, PlacedOnTheMonitorItsOwnWindowIsOn) {
  // The main window and the rest are on the first screen; the banner's window is on the
  // second, to its right.
  t.shell.set_current_monitor(Monitor{"", 0, 0, 1920, 1080, 1});
  t.shell.set_window_monitor("banner", Monitor{"", 1440, 0, 2560, 1440, 2});
  show("Blocked: Steam", 6);
  EXPECT_DOUBLE_EQ(t.shell.window_state("banner")->position.x, 1040);
  EXPECT_DOUBLE_EQ(t.shell.window_state("banner")->position.y, 40);
}

TEST_F(BannerTest, WithoutAKnownMonitorTheWindowKeepsItsPlace) {
  t.shell.set_current_monitor(std::nullopt);
  t.shell.move("banner", {7, 9});
  show("Allowed for 10 minutes", 6);
  EXPECT_DOUBLE_EQ(t.shell.window_state("banner")->position.x, 7);
  EXPECT_TRUE(visible());
}

TEST_F(BannerTest, TheLastBannersDurationWins) {
  show("first", 8);
  advance(1);
  show("second", 4);
  EXPECT_EQ(banner_text(t.app), "second");
  advance(3);  // 4 s after the first call
  EXPECT_TRUE(visible());
  advance(1);  // 5 s: the second banner's time is up
  EXPECT_FALSE(visible());
  advance(3);  // the first timer wakes at 8 s and leaves the window alone
  EXPECT_FALSE(visible());
  show("third", 10);
  advance(8);
  EXPECT_TRUE(visible());  // the first timer has already gone; nothing hides the third early
  EXPECT_EQ(t.clock.sleepers(), 1u);
}

TEST_F(BannerTest, TheSameTextTwiceIsTwoBanners) {
  show("same", 5);
  advance(2);
  show("same", 5);
  advance(3);  // the first one's time: not hidden, the counter moved
  EXPECT_TRUE(visible());
  advance(2);
  EXPECT_FALSE(visible());
}

TEST_F(BannerTest, AZeroSecondBannerIsShownAndHiddenAtOnce) {
  show_banner(t.app, "blink", 0);
  EXPECT_EQ(t.shell.events_of("banner").size(), 1u);
  // No time passes: the timer thread wakes at once and posts the hide, which may still be
  // on its way to the main thread.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (visible() && std::chrono::steady_clock::now() < give_up) {
    t.shell.pump();
    std::this_thread::yield();
  }
  EXPECT_FALSE(visible());
}

TEST_F(BannerTest, TheTextOutlivesTheWindow) {
  EXPECT_EQ(banner_text(t.app), "");
  show("Moved away: Reddit", 2);
  advance(2);
  EXPECT_FALSE(visible());
  EXPECT_EQ(t.call("banner_text").value, "Moved away: Reddit");
}

}  // namespace
}  // namespace quellmark
