// The dispatcher: names, where commands run, answering exactly once, and the bodies of
// the command interface itself.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

#include "app/card.hpp"
#include "base/files.hpp"
#include "config/config_file.hpp"
#include "config/page.hpp"
#include "harness/test_app.hpp"
#include "webview/bridge.hpp"

namespace quellmark {
namespace {

using json = quellmark::PageJson;
using testing::TestApp;

// Walks the whole command table. The set keeps one copy per name, so equal sizes prove no name
// repeats. Every async command must start with account_ or partner_, and exactly eleven may be
// async.
TEST(CommandTable, HoldsEachNameOnceWithElevenAsync) {
  std::set<std::string_view> names;
  int async = 0;
  for (const Command& c : command_table()) {
    names.insert(c.name);
    if (c.runs == Runs::async) {
      ++async;
      EXPECT_TRUE(c.name.starts_with("account_") || c.name.starts_with("partner_")) << c.name;
    }
  }
  EXPECT_EQ(names.size(), command_table().size());
  EXPECT_EQ(async, 11);
  // The two account commands that only read memory stay on the main thread.
  EXPECT_EQ(find_command("account_view")->runs, Runs::main);
  EXPECT_EQ(find_command("partner_start_too")->runs, Runs::main);
}

// Names match exactly: a different case, surrounding spaces and the empty name all miss. The
// answer quotes the name as it was called, so "" yields two spaces between "Command" and "not".
TEST(Dispatch, UnknownNamesAreNotFoundAsCalled) {
  TestApp t;
  for (const char* name : {"nope", "Version", "version ", " version", ""}) {
    auto a = t.call(name);
    EXPECT_FALSE(a.ok) << name;
    EXPECT_EQ(a.value, "Command " + std::string(name) + " not found");
  }
}

// Checks the answers of commands that need no arguments, on a fresh app.
TEST(Dispatch, InterfaceBodies) {
  TestApp t;
  EXPECT_EQ(t.call("version").value, "0.3.0");
  EXPECT_EQ(t.call("platform_name").value, "macos");
  EXPECT_EQ(t.call("session_status").value, nullptr);
  EXPECT_EQ(t.call("banner_text").value, "");
  EXPECT_EQ(t.call("card_current").value, nullptr);
  // Extra members are ignored.
  auto config = t.call("get_config", {{"extra", 1}});
  ASSERT_TRUE(config.ok);
  // The page receives the page form as written: the record's keys in the record's order.
  EXPECT_EQ(safe_dump(config.value), get_config());
  // The first key must be "desk", so the answer keeps the record's field order instead of sorting
  // the keys.
  EXPECT_EQ(config.value.begin().key(), "desk");
  EXPECT_EQ(config.value["start_prompts"], false);  // the default configuration

  // On a fresh app the history has seven days and a zero streak. Both the top-level key order and
  // the per-day key order are pinned exactly as listed.
  auto history = t.call("history_week");
  ASSERT_TRUE(history.ok) << history.value;
  EXPECT_EQ(history.value["days"].size(), 7u);
  EXPECT_EQ(history.value["streak"], 0);
  std::vector<std::string> keys;
  for (const auto& [key, _] : history.value.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"days", "streak", "notes"}));
  keys.clear();
  for (const auto& [key, _] : history.value["days"][0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"date", "label", "focused", "distracted", "by_kind", "target",
                                            "target_met"}));
}

TEST(Dispatch, AccessibilityReadsItsFlag) {
  TestApp t;
  // The command answers whatever the test desktop's trusted flag holds when prompt is false.
  t.desktop.set_trusted(true);
  EXPECT_EQ(t.call("accessibility", {{"prompt", false}}).value, true);
  t.desktop.set_trusted(false);
  EXPECT_EQ(t.call("accessibility", {{"prompt", false}}).value, false);

  // A payload that is no object has no members: the key is missing.
  for (const nlohmann::json& payload :
       {nlohmann::json::object(), nlohmann::json::array({true}), nlohmann::json("prompt")}) {
    // The empty object goes through the same loop as the array and the string, so all three must
    // give one identical failure text.
    auto missing = t.call("accessibility", payload);
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.value,
              "invalid args `prompt` for command `accessibility`: command accessibility missing required key "
              "prompt");
  }
  // A command that reads no keys accepts a non-object payload without failing.
  EXPECT_EQ(t.call("version", nlohmann::json::array()).value, "0.3.0");
  auto text = t.call("accessibility", {{"prompt", "yes"}});
  EXPECT_EQ(
      text.value,
      "invalid args `prompt` for command `accessibility`: invalid type: string \"yes\", expected a boolean");
  // For a required boolean, null counts as a value of the wrong type, not as a missing key.
  auto null = t.call("accessibility", {{"prompt", nullptr}});
  EXPECT_EQ(null.value,
            "invalid args `prompt` for command `accessibility`: invalid type: null, expected a boolean");
}

TEST(Dispatch, ArgumentsAreReadInTableOrderAndTheFirstFailureAnswers) {
  TestApp t;
  // Both arguments are wrong: the project is read first.
  auto a = t.call("start_session", {{"project", 1}, {"mode", "Building"}});
  EXPECT_EQ(
      a.value,
      "invalid args `project` for command `start_session`: invalid type: integer `1`, expected a string");
  auto b = t.call("start_session", {{"project", "Thesis"}, {"mode", "Building"}});
  EXPECT_EQ(b.value,
            "invalid args `mode` for command `start_session`: unknown variant `Building`, expected one of "
            "`building`, `planning`, `studying`");
  // A call that supplies only host fails on the category it lacks.
  auto c = t.call("watch_sort", {{"host", "x.com"}});
  EXPECT_EQ(
      c.value,
      "invalid args `category` for command `watch_sort`: command watch_sort missing required key category");
  // Async commands read their arguments on the runtime and answer from there.
  auto d = t.call("partner_respond", {{"id", "r1"}, {"accept", "yes"}});
  EXPECT_EQ(d.value,
            "invalid args `accept` for command `partner_respond`: invalid type: string \"yes\", expected a "
            "boolean");
}

TEST(Dispatch, CardCloseEmptiesTheSlot) {
  TestApp t;
  // show_card fills the slot that card_current reads. card_close empties it, answers null and
  // hides the "card" window.
  show_card(t.app, cards::Allow{"Thesis"});
  EXPECT_EQ(t.call("card_current").value, json::parse(R"({"kind":"allow","project":"Thesis"})"));
  EXPECT_EQ(t.call("card_close").value, nullptr);
  EXPECT_EQ(t.call("card_current").value, nullptr);
  EXPECT_FALSE(t.shell.window_state("card")->visible);
}

// ---- save_config

std::string read_file(const std::filesystem::path& p) {
  // Reads in binary mode, so the before-and-after comparison sees every byte of the file.
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Counts the set_tray_menu operations the shell has recorded. Comparing the count before and after
// a call shows whether the call rebuilt the tray menu.
int tray_menu_sets(const TestApp& t) {
  int n = 0;
  for (const auto& op : t.shell.ops())
    if (op.starts_with("set_tray_menu")) ++n;
  return n;
}

TEST(SaveConfig, ABadValueLeavesTheFileAndTheTrayAlone) {
  TestApp t;
  // Writes the default file first, so a refused save has a known file to be compared against.
  ASSERT_TRUE(write_config(default_config()));
  const std::string before = read_file(config_path());
  const int menus = tray_menu_sets(t);

  // A wrong-case tone nested two levels deep fails the whole config argument. The second call
  // lacks the config key entirely.
  auto a = t.call("save_config", {{"config", {{"watch", {{"tone", "Gentle"}}}}}});
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.value,
            "invalid args `config` for command `save_config`: unknown variant `Gentle`, expected one of "
            "`gentle`, `straight`, `blunt`, `unfiltered`");
  auto b = t.call("save_config", json::object());
  EXPECT_EQ(
      b.value,
      "invalid args `config` for command `save_config`: command save_config missing required key config");
  // Pumps the shell so that any work the failed calls had queued would have run before the file
  // and tray are checked.
  t.shell.pump();
  EXPECT_EQ(read_file(config_path()), before);
  EXPECT_EQ(tray_menu_sets(t), menus);
}

TEST(SaveConfig, AGoodValueIsWrittenAndTheTrayShowsTheNewPlan) {
  TestApp t;
  const json config = {{"blocks",
                        {{{"id", "b1"},
                          {"name", "Reading"},
                          {"kind", "studying"},
                          {"start", "09:00"},
                          {"minutes", 45},
                          {"days", {0, 1, 2, 3, 4, 5, 6}}}}}};
  auto a = t.call("save_config", {{"config", config}});
  ASSERT_TRUE(a.ok) << a.value;
  // A successful save answers null.
  EXPECT_EQ(a.value, nullptr);
  // The tray is rebuilt only when the shell is pumped, so the pump must come before the menu is
  // read.
  t.shell.pump();
  auto saved = read_config_file();
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->blocks.size(), 1u);
  auto menu = t.shell.tray()->menu;
  ASSERT_FALSE(menu.empty());
  // The item id is the block id prefixed with "block:". The label joins name, start and minutes
  // with middle dots, giving "Reading · 09:00 · 45 min".
  EXPECT_EQ(menu[0].id, "block:b1");
  EXPECT_EQ(menu[0].label, "Reading \u00b7 09:00 \u00b7 45 min");
}

TEST(SaveConfig, AWriteFailureIsAnsweredAndNothingFollows) {
  TestApp t;
  // The data folder's place is taken by a file: the write cannot succeed.
  std::filesystem::create_directories(t.home.data().parent_path());
  std::ofstream(t.home.data()) << "x";
  const int menus = tray_menu_sets(t);
  auto a = t.call("save_config", {{"config", json::object()}});
  EXPECT_FALSE(a.ok);
  // The failure answer must be a non-empty string, and after pumping the tray menu count is
  // unchanged.
  EXPECT_TRUE(a.value.is_string());
  EXPECT_FALSE(a.value.get<std::string>().empty());
  t.shell.pump();
  EXPECT_EQ(tray_menu_sets(t), menus);
}

// ---- answering exactly once

Answer throws_body(App&, const Args&) {
  // A body that throws; the dispatcher turns the exception into the answer "<name> failed
  // unexpectedly.".
  throw std::runtime_error("boom");
}
Answer slow_echo(App&, const Args& args) {
  auto name = args.string("username");
  // If the argument read fails, that error becomes the answer; otherwise the username is echoed.
  // The yield lets two concurrent calls interleave.
  if (!name) return std::move(name).take_error();
  std::this_thread::yield();
  return json(*name);
}

// An async body that notes where it ran and then waits until the test lets it go.
struct Held {
  // Shared between the test thread and held_body under mu. on_main stays empty until the body has
  // run, and released lets the body finish.
  std::mutex mu;
  std::condition_variable cv;
  bool released = false;
  std::optional<bool> on_main;
};
// A plain function body cannot capture state, so it reaches Held through this pointer. Each test
// sets it before dispatching and clears it afterwards.
Held* held = nullptr;

Answer held_body(App& app, const Args&) {
  std::unique_lock lock(held->mu);
  held->on_main = app.shell.is_main_thread();
  held->cv.notify_all();
  // Waits at most five seconds, so a test that never releases the body still ends.
  held->cv.wait_for(lock, std::chrono::seconds(5), [] { return held->released; });
  return json("done");
}

TEST(Dispatch, AsyncBodiesRunOffTheMainThreadWhileItGoesOn) {
  TestApp t;
  Held state;
  held = &state;
  // A one-entry table lets invoke_with dispatch a body that the real command table lacks.
  const Command table[] = {{"slow", Runs::async, held_body}};
  std::atomic<int> answers = 0;
  Call call{"main", "slow", json::object(), Reply([&](bool, json) { ++answers; })};
  ASSERT_TRUE(t.shell.is_main_thread());
  // invoke_with returns true for a name in the table. For an async command it returns before the
  // body has answered.
  ASSERT_TRUE(invoke_with(t.app, table, call));
  // The main thread is back while the body still runs elsewhere.
  EXPECT_EQ(answers, 0);
  {
    std::unique_lock lock(state.mu);
    // Waits until the body has recorded its thread, then checks that it was not main and releases
    // it. The lock guards both on_main and released.
    state.cv.wait_for(lock, std::chrono::seconds(5), [&] { return state.on_main.has_value(); });
    EXPECT_EQ(state.on_main, std::optional<bool>(false));
    state.released = true;
    state.cv.notify_all();
  }
  // Lets the async answer arrive before the answers are counted.
  t.shell.wait_async_idle();
  EXPECT_EQ(answers, 1);
  // Cleared so that no later test reaches this stack object through the global pointer.
  held = nullptr;
}

TEST(Dispatch, EveryHandledCallIsAnsweredOnceAlsoWhenTheBodyThrows) {
  TestApp t;
  const Command table[] = {{"explode", Runs::main, throws_body},
                           {"explode_later", Runs::async, throws_body},
                           {"echo", Runs::async, slow_echo}};
  // Wraps invoke_with with a reply that counts answers and keeps the last value. The reply holds
  // answers and got by reference, so both must outlive the answer; wait_async_idle ensures that.
  auto dispatch = [&](const std::string& name, json args, std::atomic<int>& answers, json& got) {
    Call call{"main", name, std::move(args), Reply([&](bool, json v) {
                ++answers;
                got = std::move(v);
              })};
    return invoke_with(t.app, table, call);
  };
  // Throwing bodies on the main thread and async alike must answer exactly once, with the same
  // text form.
  for (const char* name : {"explode", "explode_later"}) {
    std::atomic<int> answers = 0;
    json got;
    EXPECT_TRUE(dispatch(name, json::object(), answers, got));
    t.shell.wait_async_idle();
    EXPECT_EQ(answers, 1) << name;
    EXPECT_EQ(got, std::string(name) + " failed unexpectedly.");
  }
  // Two async calls at once each get their own answer.
  std::atomic<int> a1 = 0, a2 = 0;
  json g1, g2;
  // Both echo calls are dispatched before any waiting, so they run concurrently and each must
  // receive its own username back.
  dispatch("echo", {{"username", "ann"}}, a1, g1);
  dispatch("echo", {{"username", "bob"}}, a2, g2);
  t.shell.wait_async_idle();
  EXPECT_EQ(a1, 1);
  EXPECT_EQ(a2, 1);
  EXPECT_EQ(g1, "ann");
  EXPECT_EQ(g2, "bob");
  // A name outside the table is left unanswered for the shell.
  std::atomic<int> none = 0;
  json unused;
  // invoke_with returns false for a name missing from the given table, even one the real table
  // has, and the reply is never called.
  EXPECT_FALSE(dispatch("version", json::object(), none, unused));
}

}  // namespace
}  // namespace quellmark
