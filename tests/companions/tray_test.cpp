// The tray: the menu for each state, title and tooltip, and the entries' actions.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "app/card.hpp"
#include "app/tray.hpp"
#include "config/config_file.hpp"
#include "focus/companions.hpp"
#include "harness/test_app.hpp"
#include "plan/block_fixture.hpp"

namespace quellmark {
namespace {

using testing::TestApp;

// One line per entry: "id|label|enabled", separators "---", submenu entries indented.
std::vector<std::string> lines(const std::vector<MenuItem>& menu, const std::string& indent = "") {
  // Flattens the menu depth-first; each submenu level adds two spaces of indent, and separators
  // keep the indent of their level.
  std::vector<std::string> out;
  for (const MenuItem& m : menu) {
    if (m.separator) {
      out.push_back(indent + "---");
      continue;
    }
    out.push_back(indent + m.id + "|" + m.label + "|" + (m.enabled ? "on" : "off"));
    for (const auto& sub : lines(m.submenu, indent + "  ")) out.push_back(sub);
  }
  return out;
}

// Only the fields the menu shows are set here; everything else keeps its default.
SessionStatus thesis(bool paused) {
  SessionStatus s;
  s.project = "Thesis";
  s.mode = Mode::studying;
  s.paused = paused;
  return s;
}

// Every menu ends with these entries; with nothing running, all of them are enabled.
const std::vector<std::string> kTail = {"kinds|Start now|on",
                                        "  kind:Building|Building|on",
                                        "  kind:Planning|Planning|on",
                                        "  kind:Studying|Studying|on",
                                        "---",
                                        "open|Open Quellmark|on",
                                        "quit|Quit Quellmark|on"};

TEST(TrayMenu, Snapshots) {
  const std::vector<Block> today = {block("b2", "Run", BlockKind::offline, "07:00", 30),
                                    block("b1", "Reading", BlockKind::studying, "09:00", 45)};
  // Of the two blocks, only the studying block b1 gets an entry; the offline block b2 at 07:00
  // does not appear.
  std::vector<std::string> idle = {"block:b1|Reading \u00b7 09:00 \u00b7 45 min|on"};
  idle.insert(idle.end(), kTail.begin(), kTail.end());
  EXPECT_EQ(lines(tray_menu_items(std::nullopt, today)), idle);

  // While a session runs, its header line is disabled, the session actions come first, and block
  // and start entries are greyed.
  std::vector<std::string> running = {"noop|Thesis \u00b7 Studying \u00b7 in session|off",
                                      "pause|Pause|on",
                                      "allow|Allow 10 minutes\u2026|on",
                                      "end|End session\u2026|on",
                                      "---",
                                      "block:b1|Reading \u00b7 09:00 \u00b7 45 min|off",
                                      "kinds|Start now|off"};
  // Skipping the first element drops the enabled "Start now" line, which the disabled one above
  // replaces; the mode entries under it stay on.
  running.insert(running.end(), kTail.begin() + 1, kTail.end());  // the modes stay enabled
  EXPECT_EQ(lines(tray_menu_items(thesis(false), today)), running);

  // When paused, the header says so, Pause turns into Resume, and Allow is disabled.
  auto paused = lines(tray_menu_items(thesis(true), today));
  EXPECT_EQ(paused[0], "noop|Thesis \u00b7 Studying \u00b7 paused|off");
  EXPECT_EQ(paused[1], "pause|Resume|on");
  EXPECT_EQ(paused[2], "allow|Allow 10 minutes\u2026|off");

  // With no session and no blocks, the tail is the whole menu.
  EXPECT_EQ(lines(tray_menu_items(std::nullopt, {})), kTail);
}

TEST(Tray, BuiltFromTheFileAndTheSessionWithTheTooltipToMatch) {
  TestApp t;
  // No configuration file: the default one has no blocks.
  EXPECT_EQ(lines(t.shell.tray()->menu), kTail);
  EXPECT_EQ(t.shell.tray()->tooltip, "Quellmark");
  EXPECT_TRUE(t.shell.tray()->icon_as_template);

  Config config = default_config();
  config.blocks = {block("b1", "Reading", BlockKind::studying, "09:00", 45)};
  // The tray reads its blocks from the configuration file, so the block has to be written to disk
  // before the refresh.
  ASSERT_TRUE(write_config(config));
  {
    std::lock_guard lock(t.app.state.mu);
    t.app.state.session.emplace();
    t.app.state.session->project.name = "Thesis";
    t.app.state.session->mode = Mode::studying;
  }
  // The refresh is posted to the main thread, and only the pump applies it.
  post_tray_refresh(t.app);
  t.shell.pump();
  auto menu = lines(t.shell.tray()->menu);
  ASSERT_GT(menu.size(), 5u);
  EXPECT_EQ(menu[0], "noop|Thesis \u00b7 Studying \u00b7 in session|off");
  // Index 5 counts the header, Pause, Allow, End and the separator; the first block follows them.
  EXPECT_EQ(menu[5], "block:b1|Reading \u00b7 09:00 \u00b7 45 min|off");
  EXPECT_EQ(t.shell.tray()->tooltip, "Quellmark \u00b7 Thesis \u00b7 Studying");
}

TEST(Tray, TitleAndTooltipFromTheWatchStep) {
  TestApp t;
  // The title is the text itself; the tooltip is the text after the product name and a middle dot.
  // Clearing the text drops the title and brings back the bare name.
  set_tray_text(t.app, "Thesis 25:00");
  t.shell.pump();
  EXPECT_EQ(t.shell.tray()->title, "Thesis 25:00");
  EXPECT_EQ(t.shell.tray()->tooltip, "Quellmark \u00b7 Thesis 25:00");
  set_tray_text(t.app, std::nullopt);
  t.shell.pump();
  EXPECT_EQ(t.shell.tray()->title, std::nullopt);
  EXPECT_EQ(t.shell.tray()->tooltip, "Quellmark");
}

TEST(Tray, Actions) {
  TestApp t;
  // Pumps the main thread until `done` holds (a few seconds of real time at most).
  auto wait_for = [&](const std::function<bool()>& done) {
    // 300 rounds of 10 ms put the limit at about three seconds.
    for (int i = 0; i < 300; ++i) {
      t.shell.pump();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };
  on_tray_menu(t.app, "allow");  // no session: nothing
  EXPECT_FALSE(has_card(t.app));

  // Mode words are exact: only "kind:Studying" starts a studying session.
  for (const char* id : {"noop", "kinds", "kind:studying", "kind:", "Allow", "block"})
    on_tray_menu(t.app, id);
  // Here the wait is expected to run out, since no session should appear.
  EXPECT_FALSE(wait_for([&] { return status_snapshot(t.app).has_value(); }));
  EXPECT_FALSE(has_card(t.app));
  // The session runs on a start thread and takes the mode's name as its project.
  on_tray_menu(t.app, "kind:Studying");
  // The start thread is done, and its banner's timer sleeps on the clock (which must
  // outlive it).
  ASSERT_TRUE(
      wait_for([&] { return status_snapshot(t.app).has_value() && !t.app.start_in_progress.load(); }));
  // A single sleeper is the start banner's timer; the clock has to outlive it.
  ASSERT_TRUE(t.clock.wait_for_sleepers(1));
  EXPECT_EQ(status_snapshot(t.app)->project, "Studying");
  EXPECT_EQ(status_snapshot(t.app)->mode, Mode::studying);

  on_tray_menu(t.app, "allow");
  ASSERT_TRUE(has_card(t.app));
  EXPECT_EQ(card_json(*card_current(t.app)), R"({"kind":"allow","project":"Studying"})");
  on_tray_menu(t.app, "pause");
  EXPECT_TRUE(status_snapshot(t.app)->paused);
  on_tray_menu(t.app, "pause");
  EXPECT_FALSE(status_snapshot(t.app)->paused);
  // No time has passed since the start, so the end card reports 0 minutes, with no target and no
  // note.
  on_tray_menu(t.app, "end");
  EXPECT_EQ(card_json(*card_current(t.app)),
            R"({"kind":"end","project":"Studying","minutes":0,"target_minutes":null,"note":null})");

  on_tray_menu(t.app, "open");
  t.shell.pump();
  EXPECT_TRUE(t.shell.window_state("main")->visible);
  EXPECT_TRUE(t.shell.window_state("main")->focused);

  // Quit goes through the shell's tray activation and not through on_tray_menu, then the exit code
  // is checked.
  t.shell.activate_tray("quit");
  t.shell.pump();
  EXPECT_EQ(t.shell.exit_code(), 0);
}

TEST(Tray, TheIconIsA44By44RgbaPng) {
  auto png = tray_icon_png();
  // A PNG's 8-byte signature, the 4-byte length, the type, 13 bytes of IHDR data and a 4-byte CRC
  // end at byte 33.
  ASSERT_GT(png.size(), 33u);
  auto be32 = [&](std::size_t at) {
    // The top byte is widened to 32 unsigned bits before its 24-bit shift; the other three fit
    // after the usual promotion.
    return (std::uint32_t(png[at]) << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
  };
  EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
  EXPECT_EQ(be32(16), 44u);
  EXPECT_EQ(be32(20), 44u);
  // The bit depth sits at offset 24 and the colour type at offset 25.
  EXPECT_EQ(png[24], 8);  // bit depth
  EXPECT_EQ(png[25], 6);  // RGBA
}

}  // namespace
}  // namespace quellmark
