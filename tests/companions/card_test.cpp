// Cards: the JSON of every kind and the slot/window pair.
#include <gtest/gtest.h>

#include "app/card.hpp"
#include "harness/test_app.hpp"
#include "webview/bridge.hpp"

namespace quellmark {
namespace {

using json = quellmark::PageJson;
using testing::TestApp;

TEST(CardJson, EveryKindWritesKindFirstThenItsFieldsInOrder) {
  const std::pair<Card, std::string> cases[] = {
      {cards::Distraction{"YouTube", "youtube.com", 25, 40, Tone::blunt},
       R"({"kind":"distraction","label":"YouTube","host":"youtube.com","minutes":25,"total_minutes":40,"tone":"blunt"})"},
      {cards::Distraction{"Steam", std::nullopt, 3, 3, Tone::gentle},
       R"({"kind":"distraction","label":"Steam","host":null,"minutes":3,"total_minutes":3,"tone":"gentle"})"},
      {cards::Start{"Thesis", Mode::planning, 30, 120},
       R"({"kind":"start","project":"Thesis","mode":"planning","done_minutes":30,"target_minutes":120})"},
      {cards::Target{"Thesis", 121}, R"({"kind":"target","project":"Thesis","minutes":121})"},
      {cards::Allow{"Thesis"}, R"({"kind":"allow","project":"Thesis"})"},
      {cards::Block{"b1", "Reading", BlockKind::offline, 45, 44},
       R"({"kind":"block","id":"b1","name":"Reading","block_kind":"offline","minutes":45,"left":44})"},
      {cards::BlockEnd{"Reading", 43}, R"({"kind":"blockend","name":"Reading","minutes":43})"},
      {cards::Nudge{"Ann", Mode::building, true},
       R"({"kind":"nudge","name":"Ann","mode":"building","started":true})"},
      {cards::Nudge{"Ann", std::nullopt, false},
       R"({"kind":"nudge","name":"Ann","mode":null,"started":false})"},
      {cards::Request{"r1", "Ann", "ann"}, R"({"kind":"request","id":"r1","name":"Ann","username":"ann"})"},
      {cards::End{"Thesis", 50, 120, "draft ch. 2"},
       R"({"kind":"end","project":"Thesis","minutes":50,"target_minutes":120,"note":"draft ch. 2"})"},
      {cards::End{"Thesis", 50, std::nullopt, std::nullopt},
       R"({"kind":"end","project":"Thesis","minutes":50,"target_minutes":null,"note":null})"},
      // Names come from the back-end: quotes and bad bytes are written safely.
      {cards::Request{"r\"2", "A\xff", "a"},
       "{\"kind\":\"request\",\"id\":\"r\\\"2\",\"name\":\"A\xef\xbf\xbd\",\"username\":\"a\"}"},
  };
  for (const auto& [card, text] : cases) EXPECT_EQ(card_json(card), text);
}

TEST(Cards, ShowPresentsTheNewestCardCentredAndFocused) {
  TestApp t;
  // The monitor is 2880x1800 at scale 2, so 1440x900 logical; the expected position puts a 520x340
  // card in its centre at (460, 280).
  t.shell.set_current_monitor(Monitor{"", 0, 0, 2880, 1800, 2});
  show_card(t.app, cards::Target{"Thesis", 121});
  show_card(t.app, cards::Allow{"Thesis"});  // replaces the first
  ASSERT_TRUE(has_card(t.app));
  EXPECT_EQ(card_json(*card_current(t.app)), R"({"kind":"allow","project":"Thesis"})");

  auto card = t.shell.window_state("card");
  EXPECT_TRUE(card->visible);
  EXPECT_TRUE(card->focused);
  EXPECT_DOUBLE_EQ(card->position.x, (1440 - 520) / 2.0);
  EXPECT_DOUBLE_EQ(card->position.y, (900 - 340) / 2.0);
  auto events = t.shell.events_of("card");
  // Each show_card sends its own event, so two calls leave two events, and the second one carries
  // the card that now fills the slot.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].first, "card");
  EXPECT_EQ(events[1].second, json::parse(R"({"kind":"allow","project":"Thesis"})"));
  // Only the card window hears it.
  EXPECT_TRUE(t.shell.events_of("main").empty());
  // The page has the card before its window comes up: the event, then centre, show, focus.
  std::vector<std::string> card_ops;
  // Only operations aimed at the card window count here; its creation at start-up is left out, so
  // what remains is the work of the two show_card calls.
  for (const std::string& op : t.shell.ops())
    if (op.ends_with(" card") && !op.starts_with("create_window")) card_ops.push_back(op);
  const std::vector<std::string> once = {"emit_to card", "centre card", "show card", "focus card"};
  std::vector<std::string> twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  // Each show_card runs the same four steps, the event first, so the list is the four-step
  // sequence twice over.
  EXPECT_EQ(card_ops, twice);
}

TEST(Cards, TheEventCarriesTheFieldsInTheCardsOrder) {
  TestApp t;
  const Card card = cards::End{"Thesis", 50, std::nullopt, "draft chapter 2"};
  show_card(t.app, card);
  const std::string expected =
      R"({"kind":"end","project":"Thesis","minutes":50,"target_minutes":null,"note":"draft chapter 2"})";
  // Asserting the expected text first stops the test before the event check, so a failure points
  // at card_json and not at the event.
  ASSERT_EQ(card_json(card), expected);
  auto events = t.shell.events_of("card");
  ASSERT_EQ(events.size(), 1u);
  // The payload is dumped back to text and compared as a string, so the event must keep the card's
  // own key order and not just the same members.
  EXPECT_EQ(safe_dump(events[0].second), expected);
  // The journal (what the harness reports) keeps it too.
  for (const auto& entry : t.shell.journal()) {
    if (entry.op != "emit_to") continue;
    EXPECT_EQ(safe_dump(entry.args["payload"]), expected);
  }
  // The fourth argument names the calling window, so this asks as the card page would and gets the
  // same text back.
  EXPECT_EQ(safe_dump(t.call("card_current", json::object(), "card").value), expected);
}

TEST(Cards, HideEmptiesTheSlotAndHidesTheWindow) {
  TestApp t;
  hide_card(t.app);  // nothing up: stays empty and hidden
  EXPECT_FALSE(has_card(t.app));
  EXPECT_FALSE(t.shell.window_state("card")->visible);

  // The window is hidden also when the slot is empty already (a window up without a card).
  t.shell.show("card");
  hide_card(t.app);
  EXPECT_FALSE(t.shell.window_state("card")->visible);

  show_card(t.app, cards::Allow{"Thesis"});
  hide_card(t.app);
  EXPECT_FALSE(has_card(t.app));
  EXPECT_FALSE(t.shell.window_state("card")->visible);
}

// The slot update and the window work are split: the first happens on the calling thread, and the
// second is posted to the main thread.
TEST(Cards, ShownFromAnotherThreadArriveInOrder) {
  TestApp t;
  std::thread([&] {
    show_card(t.app, cards::Allow{"Thesis"});
    hide_card(t.app);
  }).join();
  EXPECT_FALSE(has_card(t.app));  // the slot changes at once
  // Pumping runs the posted show and then the hide in the order they were posted, so the window
  // ends up hidden.
  t.shell.pump();                 // the window work runs on the main thread, in order
  EXPECT_FALSE(t.shell.window_state("card")->visible);
  // A count of zero means no window call ran off the main thread, even though both calls came from
  // a worker.
  EXPECT_EQ(t.shell.thread_violations(), 0u);
}

TEST(Cards, AClosedWindowKeepsTheCardForTheNextPageLoad) {
  TestApp t;
  // Replacing the hooks would cut off the app's commands, so on_command hands each call to the app
  // to keep t.call working.
  t.shell.set_hooks([&] {
    ShellHooks hooks;
    hooks.on_command = [&](Call call) { invoke_handler_shim(t.app, std::move(call)); };
    // A close request on any window becomes a hide; other window events are passed on untouched.
    hooks.on_window_event = [&](const std::string& label, WindowEvent e) {
      if (e != WindowEvent::CloseRequested) return false;
      t.shell.hide(label);
      return true;
    };
    return hooks;
  }());
  show_card(t.app, cards::BlockEnd{"Reading", 43});
  t.shell.request_close("card");
  t.shell.pump();
  EXPECT_FALSE(t.shell.window_state("card")->visible);
  // Closing only hid the window, and the slot still holds the card for the page to fetch when it
  // loads again.
  EXPECT_EQ(t.call("card_current", json::object(), "card").value,
            json::parse(R"({"kind":"blockend","name":"Reading","minutes":43})"));
}

}  // namespace
}  // namespace quellmark
