// The tray icon `main` and its menu: the session's line and controls while one runs,
// today's blocks, "Start now", open and quit. Everything here that touches the icon runs
// on the main thread; other threads post `refresh_tray` / `apply_tray_text` through
// focus/companions.hpp.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.hpp"
#include "focus/session.hpp"  // mode_label
#include "focus/state.hpp"

namespace quellmark {

struct App;
struct MenuItem;

// The menu for a status and today's blocks (already in day order; `offline` ones are
// left out here).
std::vector<MenuItem> tray_menu_items(const std::optional<SessionStatus>& status,
                                      const std::vector<Block>& today);

// Reads the configuration and the session and builds the menu.
std::vector<MenuItem> build_tray_menu(App& app);

// The compiled-in 44 × 44 RGBA icon.
std::span<const unsigned char> tray_icon_png();

// Setup step: creates the tray icon `main`. An error when the icon or its menu cannot be
// made (start-up then stops).
Status create_tray_icon(App& app);

// Main thread: replaces the menu and sets the tooltip from the session.
void refresh_tray(App& app);
// Main thread: the title next to the icon and the tooltip.
void apply_tray_text(App& app, const std::optional<std::string>& text);
// Main thread: acts on a chosen menu entry.
void on_tray_menu(App& app, std::string_view id);

}  // namespace quellmark
