// Cards: the one prompt the application puts in front of the user, in the `card` window.
//
// Other areas build a `Card` and call `show_card`; the user's answer comes back as a
// command whose handler calls `hide_card`. The slot keeps the card that is up so that a
// card page that loads after the `card` event still finds it (`card_current`).
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "config/config.hpp"

namespace quellmark {

struct App;

namespace cards {

struct Distraction {
  std::string label;
  std::optional<std::string> host;  // null for an application
  std::uint64_t minutes = 0;
  std::uint64_t total_minutes = 0;
  Tone tone = Tone::straight;
};
struct Start {
  std::string project;
  Mode mode = Mode::building;
  std::uint64_t done_minutes = 0;
  std::uint32_t target_minutes = 0;
};
struct Target {
  std::string project;
  std::uint64_t minutes = 0;
};
struct Allow {
  std::string project;
};
struct Block {
  std::string id;
  std::string name;
  BlockKind block_kind = BlockKind::studying;
  std::uint32_t minutes = 0;
  std::uint32_t left = 0;
};
struct BlockEnd {
  std::string name;
  std::uint64_t minutes = 0;
};
struct Nudge {
  std::string name;
  std::optional<Mode> mode;
  bool started = false;
};
struct Request {
  std::string id;
  std::string name;
  std::string username;
};
struct End {
  std::string project;
  std::uint64_t minutes = 0;
  std::optional<std::uint32_t> target_minutes;
  std::optional<std::string> note;
};

}  // namespace cards

// Tagged by kind; the alternatives are in the kinds' declared order.
using Card = std::variant<cards::Distraction, cards::Start, cards::Target, cards::Allow, cards::Block,
                          cards::BlockEnd, cards::Nudge, cards::Request, cards::End>;

// The kind's tag ("distraction", "start", ..., "end").
const char* card_kind(const Card& card);

// One compact object: `kind` first, then the kind's fields in order, absent values as null.
std::string card_json(const Card& card);

// The card now up. Locked only to copy a card in or out; no other lock is taken while
// holding it (it may itself be taken under `State` or the watch lock).
struct CardSlot {
  std::mutex mu;
  std::optional<Card> card;
};

// Stores the card (replacing any) and posts its presentation to the main thread.
void show_card(App& app, Card card);
// Main thread: `card` event to the card window, then centre, show and focus it.
void present_card(App& app, const Card& card);
bool has_card(App& app);
// Empties the slot and posts hiding the card window.
void hide_card(App& app);
// Main thread.
void hide_card_window(App& app);
// A copy of the card now up.
std::optional<Card> card_current(App& app);

}  // namespace quellmark
