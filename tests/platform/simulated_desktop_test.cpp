/*
 * Tests SimulatedDesktop, an in-process model of the macOS desktop. A JSON scenario sets the
 * running apps, their windows, the Dock settings and the front app, and replaces the state only
 * when the whole text is valid. Accessibility calls walk a tree of AxElement handles whose live
 * references the simulator counts; macOS tools passed to run_tool change the state and append
 * lines to effects(). Scenario bundles are written as real folders with an Info.plist under the
 * data folder of a TempHome, tagged with the pid that made them.
 */
#include "platform/simulated_desktop.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "platform/clock.hpp"
#include "platform/fake_clock.hpp"
#include "platform/plist.hpp"
#include "records/temp_home.hpp"

namespace quellmark {
namespace {

using ::testing::ElementsAre;

// Pid 100 is this process, front is Chrome (12) with two windows of which the second is focused,
// pid 13 has no name, accessory policy and is hidden, and Notes is installed but not running.
constexpr const char* kScenario = R"({
  "own_pid": 100,
  "front": 12,
  "dock": {"autohide": false, "private_functions": false},
  "apps": [
    {"pid": 11, "name": "Mail", "bundle": "/System/Applications/Mail.app"},
    {"pid": 12, "name": "Google Chrome", "bundle": "/Applications/Google Chrome.app",
     "windows": [{"title": "Watch Episode 3", "address": "youtube.com/watch?v=1"},
                 {"title": "Inbox", "focused": true}]},
    {"pid": 13, "name": null, "policy": "accessory", "hidden": true}
  ],
  "installed": [{"name": "Notes", "bundle": "/System/Applications/Notes.app"}]
})";

TEST(SimulatedDesktop, ScenarioLoadsAppsInOrderWithOwnProcessFirst) {
  SimulatedDesktop sim;
  ASSERT_TRUE(sim.load_scenario_text(kScenario).ok());
  auto apps = sim.running_applications();
  // Four: this process plus the three scenario apps, in the scenario's order after it.
  ASSERT_EQ(apps.size(), 4u);
  EXPECT_EQ(apps[0].pid, 100);  // this process, as the workspace lists it too
  EXPECT_EQ(apps[1].localized_name, "Mail");
  EXPECT_EQ(apps[3].localized_name, std::nullopt);
  EXPECT_EQ(apps[3].bundle_path, std::nullopt);
  EXPECT_EQ(apps[3].policy, ActivationPolicy::accessory);
  EXPECT_TRUE(apps[3].hidden);
  EXPECT_EQ(sim.own_pid(), 100);
  ASSERT_TRUE(sim.frontmost_application());
  EXPECT_EQ(sim.frontmost_application()->pid, 12);

  // The snapshot lists this process too, so apps[2] is Chrome.
  auto snap = sim.snapshot();
  EXPECT_EQ(snap["front"], 12);
  EXPECT_EQ(snap["apps"][2]["windows"].size(), 2u);
  EXPECT_EQ(snap["apps"][2]["windows"][1]["focused"], true);
  EXPECT_EQ(snap["dock"]["private_functions"], false);
}

TEST(SimulatedDesktop, MalformedScenarioLeavesTheDesktopAsItWas) {
  SimulatedDesktop sim;
  ASSERT_TRUE(sim.load_scenario_text(kScenario).ok());
  const auto before = sim.snapshot();
  for (const char* bad :
       {"[1,", "[]", R"({"apps": [{"name": "X"}]})", R"({"apps": [{"pid": 1, "policy": "dock"}]})",
        R"({"trusted": "yes"})", R"({"apps": [{"pid": 1, "hidden": 3}]})"}) {
    // Truncated JSON, an array root, an app without pid, an unknown policy, a non-boolean trusted
    // and a non-boolean hidden are each refused, and the snapshot stays equal.
    EXPECT_FALSE(sim.load_scenario_text(bad).ok()) << bad;
    EXPECT_EQ(sim.snapshot(), before) << bad;
  }
}

TEST(SimulatedDesktop, HideMovesFrontAndIsLoggedRefusalKeepsItVisible) {
  SimulatedDesktop sim;
  ASSERT_TRUE(sim.load_scenario_text(kScenario).ok());
  EXPECT_TRUE(sim.hide(12));
  EXPECT_TRUE(sim.is_hidden(12));
  EXPECT_EQ(sim.front(), 100);  // the next visible regular application
  // With hiding refused, hide still reports true and is logged, but the app stays visible.
  sim.refuse_hide(11, true);
  EXPECT_TRUE(sim.hide(11));
  EXPECT_FALSE(sim.is_hidden(11));
  // An unknown pid gives false and logs nothing, hence only three effects.
  EXPECT_FALSE(sim.hide(999));
  EXPECT_TRUE(sim.unhide(12));
  EXPECT_THAT(sim.effects(), ElementsAre("hide 12", "hide 11", "unhide 12"));
}

TEST(SimulatedDesktop, AccessibilityTreeAndReferenceCounts) {
  SimulatedDesktop sim;
  ASSERT_TRUE(sim.load_scenario_text(kScenario).ok());
  {
    // Each AxElement holds a reference; all are made inside this block, so after it the count is
    // back to zero.
    AxElement app = sim.ax_application(12);
    auto win = sim.ax_copy_attribute(app, kAxFocusedWindow);
    ASSERT_TRUE(win.element());
    auto title = sim.ax_copy_attribute(*win.element(), kAxTitle);
    ASSERT_TRUE(title.text());
    EXPECT_EQ(*title.text(), "Inbox");

    // The first window holds the toolbar with the address field three levels down.
    auto windows = sim.ax_copy_attribute(app, kAxWindows);
    ASSERT_TRUE(windows.elements());
    ASSERT_EQ(windows.elements()->size(), 2u);
    AxElement node = windows.elements()->front();
    // Three steps down the Children chain, each node having exactly one child.
    for (int depth = 0; depth < 3; ++depth) {
      auto kids = sim.ax_copy_attribute(node, kAxChildren);
      ASSERT_TRUE(kids.elements());
      ASSERT_EQ(kids.elements()->size(), 1u);
      node = kids.elements()->front();
    }
    EXPECT_EQ(*sim.ax_copy_attribute(node, kAxRole).text(), "AXTextField");
    EXPECT_EQ(*sim.ax_copy_attribute(node, kAxValue).text(), "youtube.com/watch?v=1");
    // No title on this field gives no_value; an attribute name the element does not know gives
    // attribute_unsupported.
    EXPECT_EQ(sim.ax_copy_attribute(node, kAxTitle).status, AxStatus::no_value);
    EXPECT_EQ(sim.ax_copy_attribute(node, "AXNoSuch").status, AxStatus::attribute_unsupported);
    EXPECT_GT(sim.live_references(), 0);
  }
  EXPECT_EQ(sim.live_references(), 0);
}

TEST(SimulatedDesktop, InjectedErrorsTrustAndInvalidElements) {
  SimulatedDesktop sim;
  ASSERT_TRUE(sim.load_scenario_text(kScenario).ok());
  AxElement app = sim.ax_application(12);
  auto win = sim.ax_copy_attribute(app, kAxFocusedWindow);
  ASSERT_TRUE(win.element());
  // element_id maps a handle to the simulator's own id, which the fault-injection calls take.
  const auto wid = *sim.element_id(*win.element());

  sim.fail_attribute(wid, "AXTitle", AxStatus::cannot_complete);
  EXPECT_EQ(sim.ax_copy_attribute(*win.element(), kAxTitle).status, AxStatus::cannot_complete);
  // Setting success removes the injected failure.
  sim.fail_attribute(wid, "AXTitle", AxStatus::success);
  sim.set_attribute(wid, "AXTitle", std::monostate{});  // a title of some other kind
  auto odd = sim.ax_copy_attribute(*win.element(), kAxTitle);
  EXPECT_TRUE(odd.ok());
  // The call succeeds, but text() is null because the value is not text.
  EXPECT_EQ(odd.text(), nullptr);

  // While untrusted, reads and writes both give api_disabled, and each trust check that asks to
  // prompt is counted.
  sim.set_trusted(false);
  EXPECT_EQ(sim.ax_copy_attribute(app, kAxFocusedWindow).status, AxStatus::api_disabled);
  EXPECT_EQ(sim.ax_set_bool_attribute(*win.element(), kAxMinimized, true), AxStatus::api_disabled);
  EXPECT_FALSE(sim.ax_is_trusted(true));
  EXPECT_EQ(sim.trust_prompts(), 1);
  sim.set_trusted(true);

  // Quitting the app makes handles already held for its windows invalid_element.
  sim.quit_app(12);
  EXPECT_EQ(sim.ax_copy_attribute(*win.element(), kAxTitle).status, AxStatus::invalid_element);
  EXPECT_EQ(sim.ax_set_bool_attribute(*win.element(), kAxMinimized, true), AxStatus::invalid_element);
}

TEST(SimulatedDesktop, LatencyBeyondTheMessagingTimeoutCannotComplete) {
  FakeClock clock;
  SimulatedDesktop sim;
  // Latency is spent on the attached clock, so the test measures it as uptime that moved.
  sim.attach_clock(&clock);
  sim.add_app(20, "Slow");
  auto w = sim.add_window(20, "Doc");
  sim.set_latency(w, "AXTitle", std::chrono::milliseconds(2000));
  AxElement app = sim.ax_application(20);
  auto win = sim.ax_copy_attribute(app, kAxFocusedWindow);
  ASSERT_TRUE(win.element());

  const auto t0 = clock.uptime();
  EXPECT_TRUE(sim.ax_copy_attribute(*win.element(), kAxTitle).ok());  // default timeout is long
  EXPECT_EQ(clock.uptime() - t0, std::chrono::milliseconds(2000));

  // A 0.5 s timeout under the 2000 ms latency: the call waits only 500 ms and gives
  // cannot_complete.
  ASSERT_EQ(sim.ax_set_messaging_timeout(*win.element(), 0.5), AxStatus::success);
  EXPECT_EQ(sim.messaging_timeout(w), 0.5);
  const auto t1 = clock.uptime();
  EXPECT_EQ(sim.ax_copy_attribute(*win.element(), kAxTitle).status, AxStatus::cannot_complete);
  EXPECT_EQ(clock.uptime() - t1, std::chrono::milliseconds(500));
}

TEST(SimulatedDesktop, MinimizingTheFocusedWindowMovesFocus) {
  SimulatedDesktop sim;
  sim.add_app(30, "Code");
  auto a = sim.add_window(30, "a");
  auto b = sim.add_window(30, "b");  // focused
  auto handle = sim.ax_copy_attribute(sim.ax_application(30), kAxFocusedWindow);
  ASSERT_EQ(sim.element_id(*handle.element()), b);
  EXPECT_EQ(sim.ax_set_bool_attribute(*handle.element(), kAxMinimized, true), AxStatus::success);
  EXPECT_TRUE(sim.minimized(b));
  auto now = sim.ax_copy_attribute(sim.ax_application(30), kAxFocusedWindow);
  ASSERT_TRUE(now.element());
  // Focus moves to a, the one window left unminimized.
  EXPECT_EQ(sim.element_id(*now.element()), a);
  // Only the attribute write is logged; the attribute reads leave no effect.
  EXPECT_THAT(sim.effects(), ElementsAre("ax_set " + std::to_string(b) + " AXMinimized true"));
}

// One tool call with a label for failure messages and the expected exit code and standard output.
struct ToolCase {
  const char* name;
  std::string program;
  std::vector<std::string> args;
  int exit_code;
  std::string out;
};

TEST(SimulatedDesktop, AnswersTheMacTools) {
  const std::vector<ToolCase> cases = {
      {"ps of a bundle app",
       "/bin/ps",
       {"-p", "12", "-o", "comm="},
       0,
       "/Applications/Google Chrome.app/Contents/MacOS/Google Chrome\n"},
      {"ps of a dead pid", "/bin/ps", {"-p", "4000", "-o", "comm="}, 1, ""},
      {"defaults read of the stored value",
       "/usr/bin/defaults",
       {"read", "com.apple.dock", "autohide"},
       0,
       "0\n"},
      {"defaults write bad value",
       "/usr/bin/defaults",
       {"write", "com.apple.dock", "autohide", "-bool", "maybe"},
       1,
       ""},
      {"open unknown app", "/usr/bin/open", {"-a", "Nothing"}, 1, ""},
      {"killall nothing", "/usr/bin/killall", {"Nothing"}, 1, ""},
      {"sips without a source", "/usr/bin/sips", {"-s", "format", "png"}, 1, ""},
  };
  for (const auto& c : cases) {
    // A fresh simulator per case, so one tool's changes never reach the next.
    SimulatedDesktop sim;
    ASSERT_TRUE(sim.load_scenario_text(kScenario).ok());
    auto r = sim.run_tool(c.program, c.args);
    EXPECT_TRUE(r.started) << c.name;
    EXPECT_EQ(r.exit_code, c.exit_code) << c.name;
    EXPECT_EQ(r.out, c.out) << c.name;
  }
}

TEST(SimulatedDesktop, DefaultsAndKillallRestartTheDockWithTheStoredValue) {
  SimulatedDesktop sim;
  ASSERT_TRUE(sim.load_scenario_text(kScenario).ok());
  // The scenario has private_functions false, so the direct Dock calls fail and defaults plus
  // killall is the way left.
  EXPECT_EQ(sim.dock_get_autohide(), std::nullopt);  // private functions missing
  EXPECT_FALSE(sim.dock_set_autohide(true));
  EXPECT_EQ(
      sim.run_tool("/usr/bin/defaults", {"write", "com.apple.dock", "autohide", "-bool", "true"}).exit_code,
      0);
  EXPECT_FALSE(sim.dock_autohide());  // not before the Dock restarts
  EXPECT_EQ(sim.run_tool("/usr/bin/killall", {"Dock"}).exit_code, 0);
  EXPECT_TRUE(sim.dock_autohide());
  EXPECT_EQ(sim.dock_restarts(), 1);
  // The stored true reads back as "1\n", as false read back as "0\n" in the tool table.
  EXPECT_EQ(sim.run_tool("/usr/bin/defaults", {"read", "com.apple.dock", "autohide"}).out, "1\n");

  // A scripted answer for defaults read takes over from the simulator's own.
  sim.script_tool("/usr/bin/defaults", {"read"}, ProcessResult{true, true, 1, ""});
  EXPECT_EQ(sim.run_tool("/usr/bin/defaults", {"read", "com.apple.dock", "autohide"}).exit_code, 1);
}

TEST(SimulatedDesktop, OpenLaunchesActivatesAndShowsInBackground) {
  SimulatedDesktop sim;
  ASSERT_TRUE(sim.load_scenario_text(kScenario).ok());
  sim.set_hidden(11, true);
  // Effects are cleared after setup so the list below starts with the first open.
  sim.clear_effects();

  // -g with the bundle of the running Mail unhides it without activating it.
  EXPECT_EQ(sim.run_tool("/usr/bin/open", {"-g", "/System/Applications/Mail.app"}).exit_code, 0);
  EXPECT_FALSE(sim.is_hidden(11));
  EXPECT_EQ(sim.front(), 12);  // -g leaves the front alone

  // "notes" finds the installed Notes despite the case, launches it under a new pid and makes it
  // front; the trailing path argument does not stop the launch.
  EXPECT_EQ(sim.run_tool("/usr/bin/open", {"-a", "notes", "/w/thesis"}).exit_code, 0);
  auto launched = sim.front();
  ASSERT_TRUE(launched);
  EXPECT_EQ(sim.application_with_pid(*launched)->localized_name, "Notes");

  // Chrome is already running, so open activates pid 12 without a launch.
  EXPECT_EQ(sim.run_tool("/usr/bin/open", {"-a", "/Applications/Google Chrome.app"}).exit_code, 0);
  EXPECT_EQ(sim.front(), 12);
  const auto id = std::to_string(*launched);
  EXPECT_THAT(
      sim.effects(),
      ElementsAre("exec /usr/bin/open -g /System/Applications/Mail.app", "unhide 11",
                  "exec /usr/bin/open -a notes /w/thesis", "launch " + id + " Notes", "activate " + id,
                  "exec /usr/bin/open -a /Applications/Google Chrome.app", "activate 12"));
}

TEST(SimulatedDesktop, ScenarioBundlesCarryARealInfoPlistInTheDataFolder) {
  testing::TempHome home;
  const auto parent = home.data() / "simulated-bundles";
  std::string bundle;
  {
    SimulatedDesktop sim;
    EXPECT_FALSE(std::filesystem::exists(parent));  // nothing is written before a bundle is asked for
    ASSERT_TRUE(
        sim.load_scenario_text(R"({"apps": [{"pid": 5, "name": "Steam", "bundle": "/Applications/Steam.app",
        "info_plist": {"LSApplicationCategoryType": "public.app-category.games"}}]})")
            .ok());
    // The bundle is written under simulated-bundles, with the scenario's path kept as its suffix.
    bundle = *sim.application_with_pid(5)->bundle_path;
    EXPECT_TRUE(bundle.starts_with(parent.string() + "/")) << bundle;
    EXPECT_TRUE(bundle.ends_with("/Applications/Steam.app"));
    // Reads the key back from the Info.plist the simulator wrote.
    EXPECT_EQ(info_plist_string(bundle, "LSApplicationCategoryType"), "public.app-category.games");
  }
  EXPECT_FALSE(std::filesystem::exists(bundle));  // the private root goes with the simulator
  EXPECT_FALSE(std::filesystem::exists(parent));
}

TEST(SimulatedDesktop, BundlePathsCannotLeadOutOfTheirFolder) {
  testing::TempHome home;
  SimulatedDesktop sim;
  // A "/../" in the bundle path or "../" in the name makes the whole scenario fail.
  for (const char* app : {R"({"pid": 5, "bundle": "/../../../escaped.app", "info_plist": {"A": "b"}})",
                          R"({"pid": 5, "name": "../../../escaped", "info_plist": {"A": "b"}})"}) {
    EXPECT_FALSE(sim.load_scenario_text(std::string(R"({"apps": [)") + app + "]}").ok()) << app;
  }
  // make_bundle with an escaping path hands the path back unchanged; the checks below look where
  // ".." would have led and find nothing written.
  EXPECT_EQ(sim.make_bundle("/../../x/escaped.app", {{"A", "b"}}), "/../../x/escaped.app");
  EXPECT_FALSE(std::filesystem::exists(home.data().parent_path() / "escaped.app"));
  EXPECT_FALSE(std::filesystem::exists(home.data() / "x"));
  EXPECT_FALSE(std::filesystem::exists(home.data() / "escaped.app"));
  EXPECT_FALSE(std::filesystem::exists(home.path() / "Library" / "x"));
  EXPECT_FALSE(sim.application_with_pid(5));  // a refused scenario changes nothing
}

// The application and the harness end with _Exit, which runs no destructor: what such a
// process left behind is removed by the next desktop that makes bundles, and only that.
TEST(SimulatedDesktop, BundlesOfAProcessThatEndedWithExitAreRemovedLater) {
  testing::TempHome home;
  const auto parent = home.data() / "simulated-bundles";
  // The child makes a bundle folder and ends without running destructors, so its folder outlives
  // it.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto* sim = new SimulatedDesktop;  // never destroyed, as under _Exit
    sim->make_bundle("/Applications/Left.app", {{"CFBundleName", "Left"}});
    std::_Exit(0);
  }
  int status = 0;
  // Waiting for the child makes sure its folder is complete before it is listed.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  auto folders = [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(parent)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  };
  ASSERT_EQ(folders().size(), 1u);
  // Folder names begin with the creating pid and a dash.
  EXPECT_TRUE(folders()[0].starts_with(std::to_string(child) + "-"));

  // A folder of a process that still runs (this one's parent) and a stranger stay.
  const auto alive = parent / (std::to_string(::getppid()) + "-abcdef");
  // The parent's pid has a live process behind it, and "notes" has no pid prefix; neither may be
  // removed.
  std::filesystem::create_directories(alive);
  std::filesystem::create_directories(parent / "notes");
  {
    SimulatedDesktop sim;
    // Making a bundle is what sweeps: the dead child's folder goes, the two others stay and this
    // desktop's own is added, three in all.
    const auto bundle = sim.make_bundle("/Applications/New.app", {{"CFBundleName", "New"}});
    EXPECT_EQ(info_plist_string(bundle, "CFBundleName"), "New");
    auto now = folders();
    ASSERT_EQ(now.size(), 3u);
    EXPECT_TRUE(std::filesystem::exists(alive));
    EXPECT_TRUE(std::filesystem::exists(parent / "notes"));
    EXPECT_FALSE(std::any_of(now.begin(), now.end(), [&](const std::string& n) {
      return n.starts_with(std::to_string(child) + "-");
    }));
  }
  // Destroying this desktop removes its own folder, leaving the two that were kept.
  EXPECT_EQ(folders().size(), 2u);
}

}  // namespace
}  // namespace quellmark
