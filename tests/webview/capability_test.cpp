// The capability of the application's windows, checked through the page's own road: a call
// from a window's page through the headless shell's router.
#include <gtest/gtest.h>

#include "webview/bridge.hpp"
#include "webview/context.hpp"
#include "webview/headless_shell.hpp"

namespace quellmark {
namespace {

using json = quellmark::PageJson;

// Starts a headless shell on the built-in context with a hook that answers any app command, then
// adds five windows whose labels probe the edges of the capability's window patterns.
class CapabilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ShellHooks hooks;
    // The answer names the command and the calling window, so "version" sent from "main" comes
    // back as "app:version@main" and a test can see which label reached the app.
    hooks.on_command = [](Call call) { call.reply.ok("app:" + call.command + "@" + call.window_label); };
    shell.set_hooks(hooks);
    // The shell must start without an error, or the fixture stops here.
    ASSERT_FALSE(shell.start(build_context()).has_value());
    // "screen-0" and "screen-12" fit the pattern "screen-*", "screen" lacks its dash, "other" fits
    // nothing, and "Main" differs from "main" only in case.
    for (const char* label : {"screen-0", "screen-12", "screen", "other", "Main"}) {
      WindowSpec window;
      window.label = label;
      shell.create_window(window);
    }
  }
  HeadlessShell shell;
};

TEST_F(CapabilityTest, ShellCommandsOnlyInTheFivePatterns) {
  struct Case {
    const char* label;
    bool allowed;
  } cases[] = {{"main", true},      {"banner", true},  {"card", true},   {"timer", true}, {"screen-0", true},
               {"screen-12", true}, {"screen", false}, {"other", false}, {"Main", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A command the capability grants, so any refusal here comes from the window label alone.
    auto answer = shell.call(c.label, "shell:available_monitors");
    EXPECT_EQ(answer.ok, c.allowed) << answer.value;
    if (!c.allowed) {
      EXPECT_EQ(answer.value,
                json(std::string("shell command shell:available_monitors not allowed in window ") + c.label));
    }
    // App commands are outside the capability: every window may send them.
    auto app = shell.call(c.label, "version");
    EXPECT_TRUE(app.ok);
    EXPECT_EQ(app.value, json(std::string("app:version@") + c.label));
  }
}

// Every call comes from "screen-0", which is granted only through the "screen-*" pattern. Each
// queued dialog answer is taken by the next dialog_open: one path answers a text, no choice
// answers null, and several paths answer a list.
TEST_F(CapabilityTest, EveryGrantedShellCommandWorksFromACover) {
  shell.push_dialog_answer(std::vector<std::string>{"/home/me/project"});
  EXPECT_EQ(shell.call("screen-0", "shell:dialog_open", {{"directory", true}}).value,
            json("/home/me/project"));
  shell.push_dialog_answer(std::nullopt);
  EXPECT_EQ(shell.call("screen-0", "shell:dialog_open", {{"directory", true}}).value, json(nullptr));
  shell.push_dialog_answer(std::vector<std::string>{"/a", "/b"});
  EXPECT_EQ(shell.call("screen-0", "shell:dialog_open", {{"multiple", true}}).value, json({"/a", "/b"}));

  // Autostart begins off; enabling it registers an entry whose arguments are "--background", and
  // disabling it turns it off again.
  EXPECT_EQ(shell.call("screen-0", "shell:autostart_is_enabled").value, json(false));
  EXPECT_TRUE(shell.call("screen-0", "shell:autostart_enable").ok);
  EXPECT_EQ(shell.call("screen-0", "shell:autostart_is_enabled").value, json(true));
  EXPECT_EQ(shell.autostart_entry(), std::vector<std::string>{"--background"});
  EXPECT_TRUE(shell.call("screen-0", "shell:autostart_disable").ok);
  EXPECT_EQ(shell.call("screen-0", "shell:autostart_is_enabled").value, json(false));

  // An empty monitor name answers null, and whole numbers come back as JSON doubles such as 2.0.
  shell.set_monitors(std::vector<Monitor>{{"Built-in", 0, 0, 2880, 1800, 2}, {"", 2880, 0, 2560, 1440, 1}});
  EXPECT_EQ(shell.call("screen-0", "shell:available_monitors").value,
            json::parse(R"([{"name":"Built-in","scale_factor":2.0,"position":{"x":0.0,"y":0.0},
                             "size":{"width":2880.0,"height":1800.0}},
                            {"name":null,"scale_factor":1.0,"position":{"x":2880.0,"y":0.0},
                             "size":{"width":2560.0,"height":1440.0}}])"));

  EXPECT_TRUE(shell.call("timer", "shell:start_dragging").ok);
  EXPECT_EQ(shell.dragged(), std::vector<std::string>{"timer"});

  const json guard = {{"event", "card"}, {"kinds", {"end", "allow"}}, {"ms", 500}};
  // No window of the system's takes the presses here: the page is told to judge them alone.
  auto guarded = shell.call("screen-0", "shell:guard_presses", guard);
  EXPECT_TRUE(guarded.ok);
  EXPECT_EQ(guarded.value, false);
  // The journal's last entry keeps the operation, the caller's label and the arguments exactly as
  // sent.
  EXPECT_EQ(shell.journal().back().op, "guard_presses");
  EXPECT_EQ(shell.journal().back().label, "screen-0");
  EXPECT_EQ(shell.journal().back().args, guard);
}

TEST_F(CapabilityTest, ShellCommandsOutsideTheGrantsAreRefused) {
  // None of these is granted even to "main": an unknown name, the bare prefix, and a name
  // differing from a granted one only in case, since command names must match exactly.
  for (const char* command : {"shell:maximize", "shell:window_maximize", "shell:", "shell:Dialog_open"}) {
    auto answer = shell.call("main", command);
    EXPECT_FALSE(answer.ok) << command;
    EXPECT_EQ(answer.value, json(std::string("shell command ") + command + " not allowed in window main"));
  }
}

// Only mailto, tel and http or https addresses may be opened, with the scheme read without regard
// to case; file, javascript, a look-alike scheme and an empty address are refused.
TEST_F(CapabilityTest, OpenerScope) {
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {{"mailto:me@example.com", true}, {"tel:+4912345", true},
               {"https://example.com/x", true}, {"HTTP://example.com", true},
               {"file:///etc/passwd", false},   {"javascript:alert(1)", false},
               {"httpx://example.com", false},  {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    auto answer = shell.call("main", "shell:open_url", {{"url", c.url}});
    EXPECT_EQ(answer.ok, c.allowed) << answer.value;
  }
  // Only the four allowed addresses reach the opener.
  EXPECT_EQ(shell.opened_urls().size(), 4u);
  EXPECT_FALSE(shell.call("main", "shell:open_url", json::object()).ok);
}

TEST_F(CapabilityTest, ArgumentsOfTheWrongTypeFailBeforeTheFacilityRuns) {
  auto answer = shell.call("main", "shell:dialog_open", {{"directory", "yes"}});
  EXPECT_FALSE(answer.ok);
  // An array where an object of arguments is due is refused as well.
  EXPECT_FALSE(shell.call("main", "shell:dialog_open", json::array()).ok);
  // A guard names its event and the kinds of its questions, for a double click's time: at most a minute.
  for (const char* args :
       {R"({"kinds":["end"],"ms":500})", R"({"event":"card","ms":500})",
        R"({"event":"card","kinds":["end",1],"ms":500})", R"({"event":"card","kinds":[],"ms":0.5})",
        R"({"event":"card","kinds":[],"ms":-1})", R"({"event":"card","kinds":[],"ms":60001})"}) {
    // Every malformed guard gets the same text: a missing event, missing kinds, a kind that is not
    // a text, a fractional ms, a negative ms, and one past 60000.
    auto guard = shell.call("card", "shell:guard_presses", json::parse(args));
    EXPECT_EQ(guard.value,
              json("invalid args for command shell:guard_presses: event is a text, kinds a list of "
                   "texts and ms a whole number from 0 to 60000"))
        << args;
  }
  // The lower bounds pass: no kinds and 0 ms.
  EXPECT_TRUE(
      shell.call("card", "shell:guard_presses", {{"event", "card"}, {"kinds", json::array()}, {"ms", 0}}).ok);
  // App commands read their arguments themselves, whatever the payload's form.
  EXPECT_EQ(shell.call("main", "version", json::array()).value, json("app:version@main"));
  EXPECT_EQ(shell.call("main", "version", nullptr).value, json("app:version@main"));
}

// Without an on_command hook, an app command has no handler and is refused with a not-found text.
TEST(Capability, UnknownAppCommandWithoutDispatcher) {
  HeadlessShell shell;
  ASSERT_FALSE(shell.start(build_context()).has_value());
  auto answer = shell.call("main", "no_such");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, json("Command no_such not found"));
}

TEST(Capability, LabelPatterns) {
  // A trailing star accepts any rest, even an empty one; a pattern without a star must equal the
  // label.
  EXPECT_TRUE(label_matches("screen-*", "screen-"));
  EXPECT_TRUE(label_matches("screen-*", "screen-3"));
  EXPECT_FALSE(label_matches("screen-*", "screen"));
  EXPECT_FALSE(label_matches("main", "main2"));
}

}  // namespace
}  // namespace quellmark

namespace quellmark {
namespace {

TEST(Capability, TheBuiltInFileAndAnUnreadableOne) {
  // The built-in capability names five window patterns and grants eight commands.
  Capability built_in = build_context().capability;
  EXPECT_EQ(built_in.identifier, "app-windows");
  EXPECT_EQ(built_in.windows, (std::vector<std::string>{"main", "banner", "card", "timer", "screen-*"}));
  EXPECT_EQ(built_in.commands.size(), 8u);
  // One that does not read grants nothing at all.
  for (const char* bad : {"", "{", "[]", R"({"windows":"main"})"}) {
    // Empty text, cut-off JSON, an array, and a windows entry that is not a list each parse to a
    // capability that grants nothing.
    Capability c = parse_capability(bad);
    EXPECT_FALSE(capability_allows(c, "main", "shell:available_monitors")) << bad;
  }
}

}  // namespace
}  // namespace quellmark
