// The shell's side of what the focus engine asks of it (see Companions in app.hpp).
#include "app/app.hpp"
#include "app/banner.hpp"
#include "app/card.hpp"
#include "app/tray.hpp"
#include "app/windows.hpp"

namespace quellmark {

Companions default_companions() {
  Companions c;
  c.refresh_tray = refresh_tray;
  c.apply_tray_text = apply_tray_text;
  c.arrange_session_windows = arrange_session_windows;
  c.hide_overlays = hide_overlays;
  c.present_card = present_card;
  c.hide_card_window = hide_card_window;
  c.show_banner_window = show_banner_window;
  c.hide_banner_window = hide_banner_window;
  return c;
}

}  // namespace quellmark
