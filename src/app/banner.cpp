/*
 * Moves the banner window to the top centre of its current monitor, gives it the text in a
 * "banner" event and then shows it. Both functions do nothing when the shell has no banner window.
 */
#include "app/banner.hpp"

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "webview/shell.hpp"

namespace quellmark {

LogicalPoint banner_position(const Monitor& m) {
  // Physical sizes are divided by scale: a monitor at x 0, 2880 wide, scale 2 gives x = (1440 −
  // 640) / 2 = 400.
  return {m.x / m.scale + (m.width / m.scale - kBannerWidthPx) * 0.5, m.y / m.scale + kBannerTopPx};
}

void show_banner_window(App& app, const std::string& text) {
  Shell& shell = app.shell;
  if (!shell.has_window("banner")) return;
  if (auto monitor = shell.current_monitor("banner")) {
    const LogicalPoint p = banner_position(*monitor);
    shell.move("banner", {p.x, p.y});
  }
  shell.emit_to("banner", "banner", PageJson(text));
  shell.show("banner");
}

void hide_banner_window(App& app) {
  if (app.shell.has_window("banner")) app.shell.hide("banner");
}

}  // namespace quellmark
