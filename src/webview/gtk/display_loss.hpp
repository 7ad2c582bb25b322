// What happens when the connection to the X display is lost: the server ended, or went first
// at log-out. Xlib ends the process as soon as its handler returns, and GTK cannot go on
// without its display, so the handler given here runs in place of the toolkit's own (which
// ends the process at once) and must not return.
#pragma once

namespace quellmark {

// Installs `lost` for every display connection of the process, the toolkit's included; to be
// called once the toolkit has opened its display (it installs its own handler then).
void on_display_loss(void (*lost)());

}  // namespace quellmark
