// What the engine puts in front of the user besides the tray: the card (the one prompt, in
// the `card` window) and the banner (a one-line notice that goes away by itself). This
// header holds their data and the slots the App keeps; the engine shows and hides them
// through focus/companions.hpp, and the shell presents them (app/card.hpp, app/banner.hpp).
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "config/config.hpp"

namespace quellmark {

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

// The card now up, kept so that a card page that loads after the `card` event still finds
// it. Locked only to copy a card in or out; no other lock is taken while holding it (it may
// itself be taken under `State` or the watch lock).
struct CardSlot {
  std::mutex mu;
  std::optional<Card> card;
};

// The text of the last banner shown; replaced, never cleared.
struct BannerSlot {
  std::mutex mu;
  std::string text;
};

}  // namespace quellmark
