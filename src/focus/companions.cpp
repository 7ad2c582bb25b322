/*
 * Posts each companion update to the main thread through the shell and returns at once. The card
 * and the banner text are also stored in mutex-guarded slots on `app`, written before the post.
 * `has_card`, `card_current` and `banner_text` therefore see the new value from any thread, even
 * before the main thread has acted. Every posted task captures `app` by reference, so the App must
 * outlive the shell's queue.
 */
#include "focus/companions.hpp"

#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>

#include "app/app.hpp"
#include "platform/clock.hpp"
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

void show_card(App& app, Card card) {
  {
    std::lock_guard lock(app.card_slot.mu);
    // The slot gets a copy; the original card then moves into the posted task.
    app.card_slot.card = card;
  }
  app.shell.run_on_main([&app, card = std::move(card)] { app.companions.present_card(app, card); });
}

bool has_card(App& app) {
  std::lock_guard lock(app.card_slot.mu);
  return app.card_slot.card.has_value();
}

void hide_card(App& app) {
  {
    std::lock_guard lock(app.card_slot.mu);
    app.card_slot.card.reset();
  }
  app.shell.run_on_main([&app] { app.companions.hide_card_window(app); });
}

std::optional<Card> card_current(App& app) {
  std::lock_guard lock(app.card_slot.mu);
  return app.card_slot.card;
}

void show_banner(App& app, std::string text, std::uint64_t secs) {
  {
    std::lock_guard lock(app.banner_slot.mu);
    app.banner_slot.text = text;
  }
  // Gives this banner its own number. If the counter stood at 4, fetch_add returns 4 and the
  // counter and `generation` both become 5. A later banner moves the counter to 6, and this
  // banner's timer then skips its hide.
  const std::uint64_t generation = app.banner_generation.fetch_add(1) + 1;
  app.shell.run_on_main([&app, text = std::move(text)] { app.companions.show_banner_window(app, text); });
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
      app.shell.run_on_main([&app] { app.companions.hide_banner_window(app); });
    }
  }
}

void hide_banner_later(App& app, std::uint64_t secs, std::uint64_t generation) {
  // Clamp so that a huge count cannot overflow the clock's representation.
  constexpr std::uint64_t kMaxSecs = 100ull * 365 * 24 * 3600;
  app.clock.sleep_for(std::chrono::seconds(secs > kMaxSecs ? kMaxSecs : secs));
  if (app.banner_generation.load() != generation) return;
  app.shell.run_on_main([&app] { app.companions.hide_banner_window(app); });
}

std::string banner_text(App& app) {
  std::lock_guard lock(app.banner_slot.mu);
  return app.banner_slot.text;
}

}  // namespace quellmark
