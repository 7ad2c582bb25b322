#include "webview/gtk/press_guard.hpp"

#include <algorithm>

#include "webview/gtk/gtk_shell_impl.hpp"

// Last: Xlib's header, which it brings, defines macros (Status, Bool, None) that clash with the program's own
// names.
#include <gdk/gdkx.h>

namespace quellmark {

bool made_within(guint32 made, guint32 since, guint32 ms) {
  // The difference on the wrapping clock, either way round.
  const guint32 after = made - since;
  const guint32 before = since - made;
  return std::min(after, before) < ms;
}

namespace {

// The keys that answer a question: Enter sends it, Escape puts it off. Every other key is typing, or moves
// the focus.
bool answers(guint keyval) {
  switch (keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
    case GDK_KEY_Escape:
      return true;
    default:
      return false;
  }
}

// Whether the window takes no press made at `time`. A press without a time of its own (one another program
// sent, never the second half of a user's double press) cannot be judged, and goes through. The first press
// made after the guard's time ends it.
bool guarded(PressGuardState& guard, guint32 time) {
  if (!guard.armed || time == GDK_CURRENT_TIME) return false;
  const auto ms = static_cast<guint32>(guard.asked.ms);
  if (made_within(time, guard.since, ms)) return true;
  if (time - guard.since < G_MAXINT32) guard.armed = false;
  return false;
}

// Takes `code` off `held`; true when it was there.
template <typename T>
bool let_go(std::vector<T>& held, T code) {
  auto it = std::find(held.begin(), held.end(), code);
  if (it == held.end()) return false;
  held.erase(it);
  return true;
}

gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  PressGuardState& guard = static_cast<GtkWin*>(data)->guard;
  const guint16 code = event->hardware_keycode;
  if (event->type == GDK_KEY_RELEASE) return let_go(guard.keys, code);
  if (std::find(guard.keys.begin(), guard.keys.end(), code) != guard.keys.end()) return TRUE;
  if (!answers(event->keyval) || !guarded(guard, event->time)) return FALSE;
  guard.keys.push_back(code);
  return TRUE;
}

gboolean on_button(GtkWidget*, GdkEventButton* event, gpointer data) {
  PressGuardState& guard = static_cast<GtkWin*>(data)->guard;
  if (event->type == GDK_BUTTON_RELEASE) return let_go(guard.buttons, event->button);
  // A quick second or third press comes again as a double or triple press, which goes where the press went.
  if (std::find(guard.buttons.begin(), guard.buttons.end(), event->button) != guard.buttons.end())
    return TRUE;
  if (!guarded(guard, event->time)) return FALSE;
  guard.buttons.push_back(event->button);
  return TRUE;
}

}  // namespace

void note_event_for_guard(GtkWin& win, std::string_view event, std::string_view payload_text) {
  PressGuardState& guard = win.guard;
  if (guard.asked.event.empty() || event != guard.asked.event) return;
  const PageJson payload = PageJson::parse(payload_text, nullptr, false);
  auto kind = payload.is_object() ? payload.find("kind") : payload.end();
  const bool question =
      kind != payload.end() && kind->is_string() &&
      std::ranges::find(guard.asked.kinds, kind->get<std::string>()) != guard.asked.kinds.end();
  GdkWindow* window = gtk_widget_get_window(win.window);
  guard.armed = question && window;
  // The window system's time now, asked of it: any press that the window shown for the question can get is
  // made later than this answer.
  if (guard.armed) guard.since = gdk_x11_get_server_time(window);
}

void connect_press_guard(GtkWin& win) {
  // Keys come to the top-level window first, before it hands them to the view; pointer presses to the view.
  g_signal_connect(win.window, "key-press-event", G_CALLBACK(on_key), &win);
  g_signal_connect(win.window, "key-release-event", G_CALLBACK(on_key), &win);
  g_signal_connect(win.view, "button-press-event", G_CALLBACK(on_button), &win);
  g_signal_connect(win.view, "button-release-event", G_CALLBACK(on_button), &win);
}

bool GtkShell::guard_presses(std::string_view label, PressGuard guard) {
  GtkWin* win = impl_->find(label);
  if (!win) return false;
  win->guard = PressGuardState{};
  win->guard.asked = std::move(guard);
  return true;
}

}  // namespace quellmark
