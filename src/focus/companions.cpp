#include "focus/companions.hpp"

#include "app/app.hpp"
#include "webview/shell.hpp"

namespace quellmark {

void post_tray_refresh(App& app) {
  app.shell.run_on_main([&app] { app.companions.refresh_tray(app); });
}

void set_tray_text(App& app, std::optional<std::string> text) {
  app.shell.run_on_main([&app, text = std::move(text)] { app.companions.apply_tray_text(app, text); });
}

void post_session_windows(App& app, bool floating_timer, OtherScreens others) {
  app.shell.run_on_main([&app, floating_timer, others] {
    app.companions.arrange_session_windows(app, floating_timer, others);
  });
}

void post_hide_overlays(App& app) {
  app.shell.run_on_main([&app] { app.companions.hide_overlays(app); });
}

}  // namespace quellmark
