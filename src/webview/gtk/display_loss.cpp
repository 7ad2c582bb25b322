// Kept apart from the shell's sources: Xlib's header defines macros (Status, Bool, None) that
// clash with the program's own names.
#include "webview/gtk/display_loss.hpp"

#include <X11/Xlib.h>
#include <unistd.h>

namespace quellmark {

namespace {

void (*g_lost)() = nullptr;

int on_io_error(Display*) {
  if (g_lost) g_lost();
  ::_exit(1);
}

}  // namespace

void on_display_loss(void (*lost)()) {
  g_lost = lost;
  XSetIOErrorHandler(on_io_error);
}

}  // namespace quellmark
