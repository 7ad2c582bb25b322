// The GTK shell's guard on presses (Shell::guard_presses): a press is judged by its own event time, the
// window system's clock at the moment the user made it, before the web view gets it. A busy window reads a
// key or a click late, and the page, which only learns when it handles one, would take the second half of a
// double press for a press made after it, and a deliberate answer for one made too soon: the page leaves the
// presses this guard judges to it (Shell::judges_presses).
#pragma once

#include <gtk/gtk.h>

#include <string_view>
#include <vector>

#include "webview/shell.hpp"

namespace quellmark {

struct GtkWin;

// Whether a press made at `made` lies within `ms` of `since`, before or after it, on the window system's
// clock: milliseconds that run round every 49.7 days.
bool made_within(guint32 made, guint32 since, guint32 ms);

// One window's guard (main thread only).
struct PressGuardState {
  PressGuard asked;
  bool armed = false;
  guint32 since = 0;  // the window system's time when the question arrived
  // The keys (hardware codes) and pointer buttons whose press the window did not take, until they are let go:
  // their repeats and their release are no press of their own.
  std::vector<guint16> keys;
  std::vector<guint> buttons;
};

// Starts the window's guard when `event` brings a question, and ends it when the same event brings anything
// else. Called before the event goes to the page, so that the guard holds before a window shown for the
// question can take a press.
void note_event_for_guard(GtkWin& win, std::string_view event, std::string_view payload_text);

// Judges the window's key and pointer presses before its web view gets them.
void connect_press_guard(GtkWin& win);

}  // namespace quellmark
