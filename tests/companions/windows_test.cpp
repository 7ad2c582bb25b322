// Session overlays: the floating timer on the largest monitor and covers on the others.
#include <gtest/gtest.h>

#include "app/windows.hpp"
#include "harness/test_app.hpp"

namespace quellmark {
namespace {

using testing::TestApp;

// The name is left empty, and the scale is 1 unless it is given.
Monitor mon(double x, double y, double w, double h, double s = 1) {
  return Monitor{"", x, y, w, h, s};
}

// What an arrangement left: the timer's place (or "hidden") and each cover as
// "label@x,y wxh".
struct Dressed {
  std::string timer;
  std::vector<std::string> covers;
  // Defaulted equality lets EXPECT_EQ compare whole arrangements, with covers in window_labels
  // order.
  bool operator==(const Dressed&) const = default;
};

std::string frame(const WindowState& s) {
  std::ostringstream o;
  o << s.position.x << "," << s.position.y << " " << s.size.width << "x" << s.size.height;
  return o.str();
}

// Any window whose label starts with "screen-" counts as a cover, and every cover has to be
// visible and unfocused.
Dressed dressed(const TestApp& t) {
  Dressed d;
  auto timer = t.shell.window_state("timer");
  d.timer = timer->visible ? frame(*timer) : "hidden";
  for (const auto& label : t.shell.window_labels()) {
    if (!label.starts_with("screen-")) continue;
    auto s = t.shell.window_state(label);
    EXPECT_TRUE(s->visible) << label;
    EXPECT_FALSE(s->focused) << label;
    d.covers.push_back(label + "@" + frame(*s));
  }
  return d;
}

// gtest calls this to print a Dressed when an expectation fails.
void PrintTo(const Dressed& d, std::ostream* os) {
  *os << "timer " << d.timer << " covers";
  for (const auto& c : d.covers) *os << " " << c;
}

struct Case {
  const char* name;
  std::vector<Monitor> monitors;
  bool floating_timer;
  OtherScreens others;
  Dressed expected;
};

TEST(Overlays, ArrangementOverMonitorSets) {
  const Monitor laptop = mon(0, 0, 2880, 1800, 2);  // 1440 x 900 logical
  // The laptop's physical area is larger, but the external monitor wins on logical area (2560x1440
  // against 1440x900), so the comparison uses logical sizes.
  const Monitor external = mon(2880, 0, 2560, 1440);
  // The 236x64 timer sits 20 in from the right edge and 110 up from the bottom: 1440-236-20=1184
  // and 900-64-110=726; on the external monitor, 2880+2560-256=5184.
  const Case cases[] = {
      {"one monitor", {laptop}, true, OtherScreens::timer, {"1184,726 236x64", {}}},
      {"largest wins",
       {laptop, external},
       true,
       OtherScreens::blank,
       {"5184,1266 236x64", {"screen-0@0,0 1440x900"}}},
      {"equal areas: the later one",
       {mon(0, 0, 1920, 1080), mon(1920, 0, 1080, 1920)},
       true,
       OtherScreens::timer,
       {"2744,1746 236x64", {"screen-0@0,0 1920x1080"}}},
      {"target first",
       {external, laptop, mon(-1920, 0, 1920, 1080)},
       true,
       OtherScreens::timer,
       {"5184,1266 236x64", {"screen-0@0,0 1440x900", "screen-1@-1920,0 1920x1080"}}},
      {"target in the middle",
       {laptop, external, mon(-1920, 0, 1920, 1080)},
       true,
       OtherScreens::timer,
       {"5184,1266 236x64", {"screen-0@0,0 1440x900", "screen-1@-1920,0 1920x1080"}}},
      {"a mirror of the target is skipped",
       {external, mon(2880, 0, 1920, 1080), laptop},
       true,
       OtherScreens::timer,
       {"5184,1266 236x64", {"screen-0@0,0 1440x900"}}},
      {"leave: no covers", {laptop, external}, true, OtherScreens::leave, {"5184,1266 236x64", {}}},
      {"no floating timer, covers still",
       {laptop, external},
       false,
       OtherScreens::blank,
       {"hidden", {"screen-0@0,0 1440x900"}}},
  };
  // Each case gets a fresh app, so covers from one case cannot carry over into the next.
  for (const Case& c : cases) {
    TestApp t;
    t.shell.set_monitors(c.monitors);
    arrange_session_windows(t.app, c.floating_timer, c.others);
    EXPECT_EQ(dressed(t), c.expected) << c.name;
    EXPECT_FALSE(t.shell.window_state("timer")->focused) << c.name;
  }
}

TEST(Overlays, AnUnreadableListFallsBackToTheMainWindowsMonitorWithoutCovers) {
  TestApp t;
  // With no monitor list, the timer goes to the main window's monitor, and even blank asks for no
  // covers.
  t.shell.set_monitors(std::nullopt);
  t.shell.set_current_monitor(mon(0, 0, 2880, 1800, 2));
  arrange_session_windows(t.app, true, OtherScreens::blank);
  EXPECT_EQ(dressed(t), (Dressed{"1184,726 236x64", {}}));

  TestApp none;  // and without a known monitor nothing happens
  none.shell.set_monitors(std::nullopt);
  none.shell.set_current_monitor(std::nullopt);
  arrange_session_windows(none.app, true, OtherScreens::blank);
  EXPECT_EQ(dressed(none), (Dressed{"hidden", {}}));
}

TEST(Overlays, HidingTakesTheTimerAwayAndTheNextSessionBuildsCoversAfresh) {
  TestApp t;
  t.shell.set_monitors(
      std::vector<Monitor>{mon(0, 0, 1920, 1080), mon(1920, 0, 2560, 1440), mon(-1280, 0, 1280, 1024)});
  arrange_session_windows(t.app, true, OtherScreens::timer);
  ASSERT_EQ(dressed(t).covers.size(), 2u);
  // Hiding takes the cover windows away completely, so dressed finds no screen- labels, yet the
  // declared windows stay.
  hide_overlays(t.app);
  EXPECT_EQ(dressed(t), (Dressed{"hidden", {}}));
  for (const char* label : {"main", "banner", "card", "timer"}) EXPECT_TRUE(t.shell.has_window(label));

  t.shell.set_monitors(std::vector<Monitor>{mon(0, 0, 1920, 1080), mon(1920, 0, 2560, 1440)});
  arrange_session_windows(t.app, true, OtherScreens::timer);
  // With only two monitors, the next session builds a single cover, numbered from 0 again.
  EXPECT_EQ(dressed(t).covers, std::vector<std::string>{"screen-0@0,0 1920x1080"});
  hide_overlays(t.app);  // a session end with one cover: the timer and the cover go
  EXPECT_EQ(dressed(t), (Dressed{"hidden", {}}));
}

TEST(Overlays, NothingWithoutTheMainWindow) {
  // Without the main window nothing is arranged, and no cover windows are created.
  TestApp t(false);  // no declared windows
  t.shell.set_monitors(std::vector<Monitor>{mon(0, 0, 1920, 1080), mon(1920, 0, 1920, 1080)});
  arrange_session_windows(t.app, true, OtherScreens::timer);
  EXPECT_TRUE(t.shell.window_labels().empty());
}

}  // namespace
}  // namespace quellmark
