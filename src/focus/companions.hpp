// The engine's way to the shell's companions (the tray icon, the floating timer and the
// covers): they live on the main thread, so each call here posts its work there and returns.
// Every thread may call them.
#pragma once

#include <optional>
#include <string>

#include "config/config.hpp"  // OtherScreens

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

}  // namespace quellmark
