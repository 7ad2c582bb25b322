// The card's presentation: the `card` window shows the card the engine put in the slot
// (focus/notices.hpp, shown and hidden through focus/companions.hpp); the user's answer
// comes back as a command whose handler calls `hide_card`.
#pragma once

#include <string>

#include "focus/companions.hpp"
#include "focus/notices.hpp"

namespace quellmark {

struct App;

// The kind's tag ("distraction", "start", ..., "end").
const char* card_kind(const Card& card);

// One compact object: `kind` first, then the kind's fields in order, absent values as null.
std::string card_json(const Card& card);

// Main thread: `card` event to the card window, then centre, show and focus it.
void present_card(App& app, const Card& card);
// Main thread.
void hide_card_window(App& app);

}  // namespace quellmark
