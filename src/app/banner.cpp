#include "app/banner.hpp"

#include <chrono>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "platform/clock.hpp"
#include "webview/shell.hpp"

namespace quellmark {

LogicalPoint banner_position(const Monitor& m) {
  return {m.x / m.scale + (m.width / m.scale - kBannerWidthPx) * 0.5, m.y / m.scale + kBannerTopPx};
}

void show_banner(App& app, std::string text, std::uint64_t secs) {
  {
    std::lock_guard lock(app.banner_slot.mu);
    app.banner_slot.text = text;
  }
  const std::uint64_t generation = app.banner_generation.fetch_add(1) + 1;
  app.shell.run_on_main([&app, text = std::move(text)] { show_banner_window(app, text); });
  try {
    std::thread([&app, secs, generation] {
      try {
        hide_banner_later(app, secs, generation);
      } catch (...) {
        // Nothing may unwind out of a detached thread: it would end the whole program.
      }
    }).detach();
  } catch (const std::system_error&) {
    // Without a timer thread the banner would stay up for good; hide it at once rather
    // than leave a stale notice over the user's work.
    if (app.banner_generation.load() == generation) {
      app.shell.run_on_main([&app] { hide_banner_window(app); });
    }
  }
}

void hide_banner_later(App& app, std::uint64_t secs, std::uint64_t generation) {
  // Clamp so that a huge count cannot overflow the clock's representation.
  constexpr std::uint64_t kMaxSecs = 100ull * 365 * 24 * 3600;
  app.clock.sleep_for(std::chrono::seconds(secs > kMaxSecs ? kMaxSecs : secs));
  if (app.banner_generation.load() != generation) return;
  app.shell.run_on_main([&app] { hide_banner_window(app); });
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

std::string banner_text(App& app) {
  std::lock_guard lock(app.banner_slot.mu);
  return app.banner_slot.text;
}

}  // namespace quellmark
