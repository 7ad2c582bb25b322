/*
 * Tests desktop control against the SimulatedDesktop and RecordingProcesses fakes. Covered here:
 * naming running apps, matching them to AppRefs, picking role apps per mode, hiding, minimizing
 * and restoring, Dock autohide, opening apps with argument vectors and no shell, the Accessibility
 * trust prompt, and the clock. The simulator logs each action as a text line in effects() and
 * counts live window references. Tests therefore check both the order of actions and that every
 * window an entry kept has been released.
 */
#include "focus/desktop_control.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "app/app.hpp"
#include "platform/fake_clock.hpp"
#include "platform/http.hpp"
#include "platform/simulated_desktop.hpp"
#include "webview/headless_shell.hpp"

namespace quellmark {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Turns a Role into a label so role_apps output can be compared as strings; the return after the
// switch covers values outside the listed enumerators.
const char* role_name(Role role) {
  switch (role) {
    case Role::editor:
      return "editor";
    case Role::browser:
      return "browser";
    case Role::notes:
      return "notes";
    case Role::reader:
      return "reader";
    case Role::ai:
      return "ai";
  }
  return "editor";
}

// Formats a simulated element id the way it appears in effect lines.
std::string s(SimulatedDesktop::ElementId id) {
  return std::to_string(id);
}

// The display name is the localized name unless it is missing or empty; otherwise it is the
// bundle's file name without .app. names lists the bundle-derived name first, then the localized
// one if it differs byte for byte. path is the bundle path, or empty when there is none.
TEST(AppIdentity, NamingRules) {
  struct Case {
    std::optional<std::string> localized;
    std::optional<std::string> bundle;
    std::string name;
    std::vector<std::string> names;
  } cases[] = {
      {"Code", "/Applications/Visual Studio Code.app", "Code", {"Visual Studio Code", "Code"}},
      {std::nullopt, "/Applications/X.app", "X", {"X"}},
      {"", "/Applications/X.app", "X", {"X"}},
      {"Mail", std::nullopt, "Mail", {"Mail"}},
      {std::nullopt, std::nullopt, "", {}},
      {"Safari", "/Applications/Safari.app", "Safari", {"Safari"}},
      {"safari", "/Applications/Safari.app", "safari", {"Safari", "safari"}},  // equal only byte for byte
  };
  for (const auto& c : cases) {
    RunningApplication a;
    a.localized_name = c.localized;
    a.bundle_path = c.bundle;
    auto id = app_identity(a);
    EXPECT_EQ(id.name, c.name) << c.name;
    EXPECT_EQ(id.names, c.names) << c.name;
    EXPECT_EQ(id.path, c.bundle.value_or("")) << c.name;
  }
}

// Apps flagged hidden, accessory or prohibited apps, and the own pid 100 are left out. key is the
// first identity name and name the display name, so Zed, with no localized name, takes both from
// its bundle.
TEST(RunningApps, LeavesOutHiddenAccessoryAndOwnProcess) {
  SimulatedDesktop sim;
  sim.set_own_pid(100);
  sim.add_app(12, "Code", "/Applications/Visual Studio Code.app");
  sim.add_app(13, "Mail", "/System/Applications/Mail.app", ActivationPolicy::regular, true);
  sim.add_app(14, "Helper", "/Applications/Helper.app", ActivationPolicy::accessory);
  sim.add_app(15, "Daemon", std::nullopt, ActivationPolicy::prohibited);
  sim.add_app(16, std::nullopt, "/Applications/Zed.app");
  auto apps = running_apps(sim);
  ASSERT_EQ(apps.size(), 2u);
  EXPECT_EQ(apps[0].pid, 12);
  EXPECT_EQ(apps[0].key, "Visual Studio Code");
  EXPECT_EQ(apps[0].name, "Code");
  EXPECT_EQ(apps[0].path, "/Applications/Visual Studio Code.app");
  EXPECT_EQ(apps[1].pid, 16);
  EXPECT_EQ(apps[1].key, "Zed");
  EXPECT_EQ(apps[1].name, "Zed");
}

// app_matches compares each given name to the ref's name and key, folding ASCII case only. Blanks
// and trailing spaces count, non-ASCII letters must match exactly, an empty key never matches even
// an empty name, and an empty list gives false.
TEST(AppMatches, AsciiCaseOnlyAndNoEmptyNames) {
  const AppRef code{"Code", "Visual Studio Code", ""};
  struct Case {
    AppRef ref;
    std::vector<std::string> names;
    bool expected;
  } cases[] = {
      {code, {"CODE"}, true},
      {code, {"visual studio code"}, true},  // the key alone
      {code, {"VisualStudioCode"}, false},   // a blank is a byte like any other
      {code, {"Code "}, false},
      {{"Émile", "", ""}, {"émile"}, false},  // no case folding outside ASCII
      {{"Émile", "", ""}, {"Émile"}, true},
      {{"Notes", "", ""}, {"", "Mail"}, false},  // the empty key matches nothing
      {{"Notes", "", ""}, {"Mail", "notes"}, true},
      {code, {}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app_matches(c.ref, c.names), c.expected)
        << c.ref.name << " / " << ::testing::PrintToString(c.names);
  }
}

// role_apps yields (role, app) pairs in mode order. Building gives every editor, then the browser.
// Planning gives notes, browser, then ai. Studying gives the reader, plus notes only when notes
// are typed or spoken.
TEST(RoleApps, ModeOrderAndNotesMethod) {
  Config cfg;
  auto ref = [](const char* n) { return AppRef{n, n, ""}; };
  cfg.desk.roles.editor = {ref("Code"), ref("Zed")};
  cfg.desk.roles.browser = {ref("Safari")};
  cfg.desk.roles.notes = {ref("Notes")};
  cfg.desk.roles.reader = {ref("Preview")};
  cfg.desk.roles.ai = {ref("Claude")};
  auto names = [&](Mode m) {
    std::vector<std::string> out;
    for (const auto& [role, app] : role_apps(cfg, m))
      out.push_back(std::string(role_name(role)) + ":" + app.name);
    return out;
  };
  EXPECT_THAT(names(Mode::building), ElementsAre("editor:Code", "editor:Zed", "browser:Safari"));
  EXPECT_THAT(names(Mode::planning), ElementsAre("notes:Notes", "browser:Safari", "ai:Claude"));
  for (auto [method, with_notes] :
       {std::pair{NotesMethod::typed, true}, std::pair{NotesMethod::voice, true},
        std::pair{NotesMethod::ipad, false}, std::pair{NotesMethod::paper, false}}) {
    cfg.desk.notes_method = method;
    if (with_notes) {
      EXPECT_THAT(names(Mode::studying), ElementsAre("reader:Preview", "notes:Notes"));
    } else {
      EXPECT_THAT(names(Mode::studying), ElementsAre("reader:Preview"));
    }
  }
}

// hide_app returns one entry only for a running, visible app, with no window since the whole app
// is hidden. It emits a single hide effect; an app that is already hidden or a pid that is unknown
// gives an empty list and no effect.
TEST(HideApp, OnlyVisibleRunningAppsGiveAnEntry) {
  SimulatedDesktop sim;
  sim.add_app(10, "Mail");
  sim.add_app(11, "Music", std::nullopt, ActivationPolicy::regular, true);
  auto hidden = hide_app(sim, 10);
  ASSERT_EQ(hidden.size(), 1u);
  EXPECT_EQ(hidden[0].pid, 10);
  EXPECT_FALSE(hidden[0].window);
  EXPECT_THAT(hide_app(sim, 11), IsEmpty());  // hidden already: the session must not show it later
  EXPECT_THAT(hide_app(sim, 999), IsEmpty());
  EXPECT_THAT(sim.effects(), ElementsAre("hide 10"));

  sim.refuse_hide(12, true);
  sim.add_app(12, "Stubborn");
  sim.refuse_hide(12, true);
  EXPECT_EQ(hide_app(sim, 12).size(), 1u);  // the answer to hide is not looked at
}

// A window of `pid` as the watch step holds it: its focused window, read through Accessibility.
AxElement focused_window(Desktop& d, Pid pid) {
  // An attribute copy that yields no element becomes a null handle, which ax_minimize turns into
  // no entry.
  auto r = d.ax_copy_attribute(d.ax_application(pid), kAxFocusedWindow);
  return r.element() ? *r.element() : nullptr;
}

// Entries are restored newest first, so 12 unhides before the window and 10. App 13 has quit and
// gets no effect. The minimize entry held one extra window reference, which restoring drops,
// leaving no live references.
TEST(RestoreHidden, NewestFirstSkipsTheDeadAndReleasesEveryWindowOnce) {
  SimulatedDesktop sim;
  sim.add_app(10, "Mail");
  sim.add_app(11, "Chrome");
  sim.add_app(12, "Music");
  sim.add_app(13, "Gone");
  auto w = sim.add_window(11, "YouTube");
  const int baseline = sim.live_references(w);

  std::vector<Hidden> hidden;
  for (auto& h : hide_app(sim, 13)) hidden.push_back(std::move(h));
  for (auto& h : hide_app(sim, 10)) hidden.push_back(std::move(h));
  {
    auto entry = ax_minimize(sim, 11, focused_window(sim, 11));
    ASSERT_TRUE(entry);
    EXPECT_TRUE(sim.minimized(w));
    hidden.push_back(std::move(*entry));
  }
  EXPECT_EQ(sim.live_references(w), baseline + 1);  // the entry keeps its window
  for (auto& h : hide_app(sim, 12)) hidden.push_back(std::move(h));
  sim.quit_app(13);
  sim.clear_effects();

  // The entries are moved in, and restore_hidden consumes them, releasing every window it held.
  restore_hidden(sim, std::move(hidden));
  EXPECT_THAT(sim.effects(), ElementsAre("unhide 12", "ax_set " + s(w) + " AXMinimized false", "unhide 10"));
  EXPECT_FALSE(sim.minimized(w));
  EXPECT_EQ(sim.live_references(w), baseline);
  EXPECT_EQ(sim.live_references(), 0);
}

// A failing unminimize on one window gives no effect, but the next entry is still restored and the
// window's reference is still released.
TEST(RestoreHidden, ErrorsOnWindowsAreIgnored) {
  SimulatedDesktop sim;
  sim.add_app(11, "Chrome");
  sim.add_app(12, "Music");
  auto w = sim.add_window(11, "tab");
  std::vector<Hidden> hidden;
  hidden.push_back(*ax_minimize(sim, 11, focused_window(sim, 11)));
  for (auto& h : hide_app(sim, 12)) hidden.push_back(std::move(h));
  sim.fail_attribute(w, "AXMinimized", AxStatus::cannot_complete);
  sim.clear_effects();
  restore_hidden(sim, std::move(hidden));
  EXPECT_THAT(sim.effects(), ElementsAre("unhide 12"));  // went on past the failing window
  EXPECT_EQ(sim.live_references(), 0);
}

// ax_minimize gives an entry only when setting AXMinimized succeeds. On failure it keeps no
// reference to the window, and a null window gives no entry at all.
TEST(AxMinimize, AnErrorGivesNoEntryAndKeepsNoReference) {
  SimulatedDesktop sim;
  sim.add_app(11, "Chrome");
  auto w = sim.add_window(11, "tab");
  sim.fail_attribute(w, "AXMinimized", AxStatus::attribute_unsupported);
  EXPECT_FALSE(ax_minimize(sim, 11, focused_window(sim, 11)));
  EXPECT_FALSE(sim.minimized(w));
  EXPECT_EQ(sim.live_references(), 0);
  EXPECT_FALSE(ax_minimize(sim, 11, nullptr));
}

// post_minimize called from another thread only queues the work. The window stays unminimized,
// with the queued task holding its single reference, until shell.pump runs the task on the main
// thread and releases it.
TEST(PostMinimize, RunsOnTheMainThreadAndReleasesTheWindow) {
  SimulatedDesktop sim;
  sim.add_app(11, "Chrome");
  auto w = sim.add_window(11, "YouTube");
  HeadlessShell shell;
  FakeClock clock;
  CurlHttp http;
  RecordingProcesses processes(&sim);
  App app(shell, sim, clock, http, processes);

  std::thread watch([&] { post_minimize(app, focused_window(sim, 11)); });
  watch.join();
  EXPECT_FALSE(sim.minimized(w));  // not before the main thread runs it
  EXPECT_EQ(sim.live_references(w), 1);
  shell.pump();
  EXPECT_TRUE(sim.minimized(w));
  EXPECT_EQ(sim.live_references(), 0);

  // An error on the way is ignored; the window is released all the same.
  auto w2 = sim.add_window(11, "Twitch");
  sim.fail_attribute(w2, "AXMinimized", AxStatus::failure);
  minimize_window(sim, focused_window(sim, 11));
  EXPECT_FALSE(sim.minimized(w2));
  EXPECT_EQ(sim.live_references(), 0);
}

// One result from the defaults tool and the autohide value expected from it; nullopt means the
// value is unknown.
struct DockCase {
  const char* name;
  ProcessResult defaults;
  std::optional<bool> expected;
};

// With the private Dock functions off, the value comes from running defaults read. Output that
// equals 1 after trimming white space is true, and any other output, "true" and empty output
// included, is false. A non-zero exit, a killed run or a run that cannot start gives nullopt.
TEST(DockAutohide, ReadFallsBackToTheDefaultsTool) {
  const DockCase cases[] = {
      {"1 with a newline", {true, true, 0, "1\n"}, true},
      {"0", {true, true, 0, "0"}, false},
      {"true is not 1", {true, true, 0, "true"}, false},
      {"white space around", {true, true, 0, " \t1 \n"}, true},
      {"nothing printed", {true, true, 0, ""}, false},
      {"failing exit", {true, true, 1, "1\n"}, std::nullopt},
      {"killed", {true, false, -1, "1"}, std::nullopt},
      {"cannot start", {false, false, -1, ""}, std::nullopt},
  };
  for (const auto& c : cases) {
    SimulatedDesktop sim;
    sim.set_dock_private_functions(false);
    RecordingProcesses processes;
    processes.on("/usr/bin/defaults", [&](const std::vector<std::string>&) { return c.defaults; });
    EXPECT_EQ(read_dock_autohide(sim, processes), c.expected) << c.name;
    EXPECT_THAT(processes.call_lines(), ElementsAre("/usr/bin/defaults read com.apple.dock autohide"))
        << c.name;
  }
}

// When the private functions exist, autohide is read and written through them and no process is
// run. Without them, writing runs defaults write and then killall Dock, each waited for, so the
// restarted Dock picks up the new value that a later read returns.
TEST(DockAutohide, PrivateFunctionsWhenPresentElseDefaultsThenDockRestart) {
  {
    SimulatedDesktop sim;
    sim.set_dock_autohide_state(true);
    RecordingProcesses processes(&sim);
    EXPECT_EQ(read_dock_autohide(sim, processes), true);
    set_dock_autohide(sim, processes, false);
    EXPECT_FALSE(sim.dock_autohide());
    EXPECT_THAT(processes.call_lines(), IsEmpty());
  }
  for (bool value : {false, true}) {
    SimulatedDesktop sim;
    sim.set_dock_private_functions(false);
    sim.set_dock_autohide_state(!value);
    RecordingProcesses processes(&sim);
    set_dock_autohide(sim, processes, value);
    const std::string word = value ? "true" : "false";
    EXPECT_THAT(processes.call_lines(),
                ElementsAre("/usr/bin/defaults write com.apple.dock autohide -bool " + word,
                            "/usr/bin/killall Dock"));
    for (const auto& call : processes.calls()) EXPECT_TRUE(call.waited);
    EXPECT_EQ(sim.dock_autohide(), value);  // through the simulated tools: the restarted Dock took it
    EXPECT_EQ(read_dock_autohide(sim, processes), value);
  }
}

// open runs with -a followed by the bundle path when one is known, else the name. A missing or
// empty argument is left off. A folder starting with a dash gets ./ in front so open does not read
// it as an option, and a dash-led address such as --args evil is dropped.
TEST(OpenApp, ArgumentVectors) {
  const AppRef by_name{"Code", "Code", ""};
  const AppRef by_path{"Code", "Code", "/Applications/Code.app"};
  struct Case {
    AppRef app;
    std::optional<std::string> arg;
    OpenArg kind;
    std::string line;
  } cases[] = {
      {by_name, std::nullopt, OpenArg::folder, "spawn /usr/bin/open -a Code"},
      {by_name, "", OpenArg::folder, "spawn /usr/bin/open -a Code"},
      {by_path, "/w/thesis", OpenArg::folder, "spawn /usr/bin/open -a /Applications/Code.app /w/thesis"},
      {by_path, "https://x.org", OpenArg::address,
       "spawn /usr/bin/open -a /Applications/Code.app https://x.org"},
      {by_path, "-n", OpenArg::folder, "spawn /usr/bin/open -a /Applications/Code.app ./-n"},
      {by_path, "--args evil", OpenArg::address, "spawn /usr/bin/open -a /Applications/Code.app"},
  };
  for (const auto& c : cases) {
    RecordingProcesses processes;
    open_app(processes, c.app, c.arg, c.kind);
    EXPECT_THAT(processes.call_lines(), ElementsAre(c.line));
  }
  // "Code with a blank" stays one argument: nothing goes through a shell.
  EXPECT_THAT(open_app_args({"My Editor", "", ""}, "a b", OpenArg::folder),
              ElementsAre("-a", "My Editor", "a b"));
}

// A process that cannot start is recorded as one call and causes no error. With SystemProcesses
// over the simulator, opening an installed app makes it the frontmost application.
TEST(OpenApp, StartFailureIsIgnoredAndTheSimulatedOpenLaunches) {
  RecordingProcesses nothing;
  open_app(nothing, {"Code", "Code", ""});  // cannot start: no error, no throw
  EXPECT_EQ(nothing.calls().size(), 1u);

  SimulatedDesktop sim;
  sim.add_installed("Notes", "/System/Applications/Notes.app");
  SystemProcesses processes(&sim);
  open_app(processes, {"Notes", "Notes", "/System/Applications/Notes.app"});
  auto front = sim.frontmost_application();
  ASSERT_TRUE(front);
  EXPECT_EQ(front->localized_name, "Notes");
}

// ax_trusted shows the system prompt only when asked and not yet trusted; once trusted, asking
// again adds no prompt, so the count stays at 1.
TEST(Trust, PromptOnlyWhenAsked) {
  SimulatedDesktop sim;
  sim.set_trusted(false);
  EXPECT_FALSE(ax_trusted(sim, false));
  EXPECT_EQ(sim.trust_prompts(), 0);
  EXPECT_FALSE(ax_trusted(sim, true));
  EXPECT_EQ(sim.trust_prompts(), 1);
  sim.set_trusted(true);
  EXPECT_TRUE(ax_trusted(sim, true));
  EXPECT_EQ(sim.trust_prompts(), 1);
}

// now_secs drops the fraction, so 1750000123 plus 0.9 reads as 1750000123, and a wall time before
// 1970 reads as 0.
TEST(NowSecs, WholeSecondsAndZeroBefore1970) {
  FakeClock clock(1'750'000'123);
  clock.advance_secs(0.9);
  EXPECT_EQ(clock.now_secs(), 1'750'000'123u);
  clock.set_wall_secs(-5);
  EXPECT_EQ(clock.now_secs(), 0u);
}

}  // namespace
}  // namespace quellmark
