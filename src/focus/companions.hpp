// The engine's way to the shell's companions (the tray icon, the floating timer, the covers,
// the card and the banner): they live on the main thread, so each call here posts its work
// there and returns. Every thread may call them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "config/config.hpp"  // OtherScreens
#include "focus/notices.hpp"

namespace quellmark {

struct App;

// The tray's menu and tooltip, built afresh from the session and today's blocks.
void post_tray_refresh(App& app);
// The title beside the tray icon and its tooltip; none clears the title.
void set_tray_text(App& app, std::optional<std::string> text);
// The floating timer and the covers of a session that has started.
void post_session_windows(App& app, bool floating_timer, OtherScreens others);
// Takes the timer and the covers away.
void post_hide_overlays(App& app);

// Stores the card (replacing any) and posts its presentation.
void show_card(App& app, Card card);
bool has_card(App& app);
// Empties the slot and posts hiding the card window.
void hide_card(App& app);
// A copy of the card now up.
std::optional<Card> card_current(App& app);

// Stores the text, posts the banner's show and starts its timer. Only the timer of the most
// recent banner may hide the window: every banner moves `banner_generation`, and an older
// timer that wakes to a different value does nothing, so the last banner's duration wins.
void show_banner(App& app, std::string text, std::uint64_t secs);
// Timer body: waits `secs`, then hides the window when no newer banner was shown.
void hide_banner_later(App& app, std::uint64_t secs, std::uint64_t generation);
// The last banner's text ("" before the first).
std::string banner_text(App& app);

}  // namespace quellmark
