// Private to the GTK shell's sources: the state behind a GtkShell and its windows.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/text.hpp"
#include "webview/bridge.hpp"
#include "webview/context.hpp"
#include "webview/gtk/gtk_handles.hpp"
#include "webview/gtk/gtk_shell.hpp"
#include "webview/gtk/gtk_tray.hpp"
#include "webview/gtk/press_guard.hpp"
#include "webview/thread_pool.hpp"

namespace quellmark {

// GTK takes whole pixels; logical positions and sizes are rounded here only.
inline int px(double logical) {
  return static_cast<int>(std::lround(logical));
}

// Debug output to stderr, only when QUELLMARK_DEBUG is set (and not "0").
inline bool debug_enabled() {
  static const bool on = [] {
    const char* v = std::getenv("QUELLMARK_DEBUG");
    return v && *v && std::string_view(v) != "0";
  }();
  return on;
}

struct GtkWin {
  GtkShell::Impl* impl = nullptr;
  std::string label;
  WindowSpec asked;  // the window as it was asked for
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  GObjectRef<WebKitUserContentManager> ucm;
  bool minimized = false;
  // The last primary press on the page, for a window drag that the page asks for.
  bool has_press = false;
  guint press_button = 0;
  double press_x = 0;
  double press_y = 0;
  guint32 press_time = 0;
  PressGuardState guard;
};

struct GtkShell::Impl {
  GtkShell* self = nullptr;
  GtkShellOptions options;
  std::thread::id main_thread;
  ShellHooks hooks;
  AppContext context;
  std::string key = random_key();
  WebKitWebContext* web_context = nullptr;
  std::map<std::string, std::unique_ptr<GtkWin>, std::less<>> windows;
  std::vector<std::string> order;
  // Declared windows not made yet: the first one is made (and its page loaded) alone, the
  // others once its page has loaded, so that they do not compete with its first paint.
  // Anything that needs one of them before then makes it on the spot.
  std::vector<WindowSpec> pending;
  guint pending_source = 0;
  guint settle_source = 0;
  guint settle_limit_source = 0;
  GObjectList icons;  // of the framed windows

  std::mutex post_mutex;
  std::deque<std::function<void()>> posted;
  bool drain_scheduled = false;
  guint drain_source = 0;
  std::atomic<bool> loop_ended{false};

  std::unique_ptr<ThreadPool> pool;
  // Set by the first exit request or the loss of the display, whichever comes first: the exit
  // hook runs once.
  std::atomic<bool> exit_requested{false};
  int exit_code = 0;
  bool restart = false;

  GtkTray tray;
  std::vector<guint> signal_sources;
  bool keybinder_ready = false;
  Shortcut shortcut;
  std::function<void(const Shortcut&, KeyState)> shortcut_handler;
  std::string program_path;

  // A made window, or null.
  GtkWin* existing(std::string_view label) const {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second.get();
  }
  bool is_pending(std::string_view label) const {
    return std::any_of(pending.begin(), pending.end(), [&](const WindowSpec& s) { return s.label == label; });
  }
  // A window to work on: a pending one is made first (main thread only).
  GtkWin* find(std::string_view label);
  // Makes the pending windows once the first window's page has settled.
  void settle_first_window();
  static gboolean on_settled(gpointer impl);
  // Makes the pending windows, one per turn of the loop.
  void make_pending_soon();
  WebKitWebView* any_view() const {
    for (const auto& [_, w] : windows) {
      if (w->view) return w->view;
    }
    return nullptr;
  }
  void drain();
  void dispatch_event(GtkWin& win, const std::string& event, const std::string& payload_text);
  void on_call(WebKitURISchemeRequest* request);
  void forget(const std::string& label);
  // Runs the exit request's hook (which ends a running session), unless an exit request
  // already has; true when this call ran it.
  bool run_exit_hook();
  // The display is gone: refuses all further window work, runs the exit hook and ends the
  // process.
  [[noreturn]] void lose_display();
};

}  // namespace quellmark
