// The web-view shell: the windows, the tray, the main-thread loop and the facilities that
// the page and the application use. Two implementations: GtkShell (src/webview/gtk, the real
// one) and HeadlessShell (records everything, for tests and the test harness).
//
// Threads. The "main thread" is the thread that runs the shell's loop (`run`). Window and
// tray operations belong to it: call them there, or post them with `run_on_main`. Only
// `run_on_main`, `spawn_async`, `emit_*`, `request_exit` and `is_main_thread` may be called
// from any thread.
//
// Coordinates. Window positions and sizes are logical pixels (doubles, never rounded here);
// monitors are reported in physical pixels with their scale factor, so that the logical frame
// of a monitor is (x / scale, y / scale, width / scale, height / scale).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace quellmark {

struct AppContext;  // src/webview/context.hpp

// One screen as the shell reports it: position and size in physical pixels, scale > 0.
struct Monitor {
  std::string name;  // the model name; empty when the system gives none
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  double scale = 1;
};

struct LogicalSize {
  double width = 0;
  double height = 0;
};

struct LogicalPosition {
  double x = 0;
  double y = 0;
};

// Everything a window is built from. Defaults are the shell's defaults for a window made at
// run time (an opaque, decorated, resizable window on the current workspace).
struct WindowSpec {
  std::string label;
  std::string page = "index.html";
  std::string title = "Quellmark";
  LogicalSize size{800, 600};
  std::optional<LogicalSize> min_size;
  std::optional<LogicalPosition> position;  // none: the system's placement
  bool centred = false;                     // centred on its monitor when built
  bool resizable = true;
  bool focus = true;  // takes the focus when built or shown
  bool transparent = false;
  bool decorations = true;
  bool shadow = true;
  bool always_on_top = false;
  bool all_workspaces = false;
  bool skip_taskbar = false;
  bool accept_first_mouse = false;  // a click while another app is active also reaches the page
  bool visible = false;             // shown as soon as it is built
};

// What the shell can say about one window right now.
struct WindowState {
  bool visible = false;
  bool minimized = false;
  bool focused = false;
  LogicalPosition position;
  LogicalSize size;
};

enum class RunEvent { ExitRequested, Reopen };
enum class WindowEvent { CloseRequested, Destroyed };
enum class KeyState { Pressed, Released };

// A global shortcut: modifiers plus one key named as a lower-case letter or key name ("e").
struct Shortcut {
  bool control = false;
  bool alt = false;    // Option on a Mac keyboard
  bool super = false;  // Command on a Mac keyboard
  bool shift = false;
  std::string key;
  bool operator==(const Shortcut&) const = default;
};

// One entry of the tray menu. `separator` entries carry nothing else; an entry with a
// non-empty `submenu` opens it and is never activated itself.
struct MenuItem {
  std::string id;
  std::string label;
  bool enabled = true;
  bool separator = false;
  std::vector<MenuItem> submenu;

  static MenuItem item(std::string id, std::string label, bool enabled = true) {
    return MenuItem{std::move(id), std::move(label), enabled, false, {}};
  }
  static MenuItem sep() { return MenuItem{"", "", true, true, {}}; }
  static MenuItem sub(std::string label, std::vector<MenuItem> items) {
    return MenuItem{"", std::move(label), true, false, std::move(items)};
  }
};

struct TraySpec {
  std::string id = "main";
  std::vector<std::uint8_t> icon_png;  // a PNG image; must decode
  bool icon_as_template = false;       // macOS recolours template icons; other systems ignore it
  std::string tooltip;
  std::optional<std::string> title;  // text beside the icon
  std::vector<MenuItem> menu;
};

struct DialogOptions {
  bool directory = false;
  bool multiple = false;
  std::string title;
  std::string default_path;
};
// The chosen paths, or none when the user cancelled.
using DialogResult = std::optional<std::vector<std::string>>;

// The presses a window's page has its window take none of, judged by when the user made them: after each
// event `event` that reaches the window with a payload whose "kind" is one of `kinds` (a question that a
// press brings), the Enter, Escape and pointer presses made within `ms` of its arrival, before or after, by
// the window system's own clock. A double press that brought the question thus never answers it, however late
// a busy window reads its second half; typing goes on. No kinds: none.
struct PressGuard {
  std::string event;
  std::vector<std::string> kinds;
  int ms = 0;
};

// What the native side sends to a page (answers and event payloads). Its objects keep their
// members in the order they were written: the page's records have a fixed key order, which
// nlohmann::json (sorted keys) would lose. A nlohmann::json converts to it.
using PageJson = nlohmann::ordered_json;

// The answer to one command from the page: called exactly once, from any thread. Moving
// it hands on the duty; a Reply destroyed unanswered fails the call, so a page's promise
// never hangs.
class Reply {
 public:
  using Sink = std::function<void(bool ok, PageJson value_or_error)>;

  Reply() = default;
  explicit Reply(Sink sink);
  Reply(Reply&&) noexcept = default;
  Reply& operator=(Reply&& other) noexcept;
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply();

  void ok(PageJson value);
  void fail(std::string error_text);
  bool answered() const { return !sink_; }

 private:
  Sink sink_;
};

// One command from a page: the sender's window label, the command's name, its arguments
// (a JSON object, read by key, so its member order does not matter) and the reply.
struct Call {
  std::string window_label;
  std::string command;
  nlohmann::json args;
  Reply reply;
};

// The application's side of the shell, set before `run`. Every hook runs on the main thread.
struct ShellHooks {
  // The command dispatcher: every command whose name is not a shell facility ("shell:...").
  std::function<void(Call)> on_command;
  // Called once after the declared windows exist; an error stops the program.
  std::function<Status()> setup;
  std::function<void(RunEvent)> on_run_event;
  // Return true to veto the event's default (for CloseRequested: the window is not destroyed).
  std::function<bool(const std::string& label, WindowEvent)> on_window_event;
  // A tray menu entry was chosen; its id.
  std::function<void(const std::string& id)> on_tray_menu;
};

class Shell {
 public:
  virtual ~Shell() = default;

  // ---- loop and threads (any thread)
  virtual void set_hooks(ShellHooks hooks) = 0;
  // Creates the context's declared windows, all hidden, runs `setup` once, then serves the
  // loop until an exit. Returns the exit code. A setup error is written to stderr as
  // "Failed to setup app: <error>" and ends the loop with code 101.
  virtual int run(const AppContext& context) = 0;
  virtual bool is_main_thread() const = 0;
  // Runs `fn` on the main thread: at once when called there, else queued in order.
  // False when the loop has ended and the work will never run.
  virtual bool run_on_main(std::function<void()> fn) = 0;
  // Runs `fn` on the async runtime (a small pool of worker threads).
  virtual void spawn_async(std::function<void()> fn) = 0;
  // Asks the loop to end with `code`; the run-event hook sees ExitRequested first.
  virtual void request_exit(int code) = 0;
  // Ends like request_exit(0) and marks the end as a restart: whoever runs the loop starts
  // the program again once `run` returned.
  virtual void restart() = 0;

  // ---- windows (main thread); false when the label is unknown or the system refuses
  virtual bool create_window(const WindowSpec& window) = 0;
  virtual bool has_window(std::string_view label) const = 0;
  virtual std::vector<std::string> window_labels() const = 0;
  virtual std::optional<WindowState> window_state(std::string_view label) const = 0;
  virtual bool show(std::string_view label) = 0;
  virtual bool hide(std::string_view label) = 0;
  virtual bool unminimize(std::string_view label) = 0;
  virtual bool focus(std::string_view label) = 0;
  virtual bool centre(std::string_view label) = 0;
  virtual bool move(std::string_view label, LogicalPosition position) = 0;
  virtual bool resize(std::string_view label, LogicalSize size) = 0;
  // Removes the window for good. Raises WindowEvent::Destroyed, never CloseRequested.
  virtual bool destroy(std::string_view label) = 0;
  // Asks to close the window, as its close button does: the window-event hook may veto.
  virtual bool request_close(std::string_view label) = 0;
  // The monitors in the system's order, asked through the window; none when the question fails.
  virtual std::optional<std::vector<Monitor>> available_monitors(std::string_view label) = 0;
  // The monitor the window is on; none when unknown.
  virtual std::optional<Monitor> current_monitor(std::string_view label) = 0;
  // Starts moving the window with the pointer (from a press on a drag region).
  virtual bool start_dragging(std::string_view label) = 0;
  // Sets the window's guard on presses, in place of the one it had. A guard starts with the event's arrival:
  // an application shows the window that an event asks a question in after emitting it, so that no press
  // reaches the window before its guard holds.
  virtual bool guard_presses(std::string_view label, PressGuard guard) = 0;
  // Whether the guard is the window's own, judging each press by when it was made: the page then leaves the
  // guarded presses to it, since it only learns of a press when it handles it, late in a busy window. Where
  // not (no window of the system's takes the presses), the page judges them alone.
  virtual bool judges_presses() const = 0;

  // ---- events to pages (any thread); the payload reaches the page as data
  virtual bool emit_all(std::string_view event, const PageJson& payload) = 0;
  virtual bool emit_to(std::string_view label, std::string_view event, const PageJson& payload) = 0;

  // ---- tray (main thread)
  // Builds the tray icon; an error when the icon does not decode or the menu fails.
  virtual Status create_tray(const TraySpec& tray) = 0;
  virtual bool has_tray() const = 0;
  virtual bool set_tray_menu(std::vector<MenuItem> menu) = 0;
  virtual bool set_tray_title(std::optional<std::string> title) = 0;
  virtual bool set_tray_tooltip(std::string tooltip) = 0;

  // ---- facilities
  // Registers a global shortcut (main thread). False when the key is taken or unsupported.
  virtual bool register_shortcut(const Shortcut& shortcut,
                                 std::function<void(const Shortcut&, KeyState)> handler) = 0;
  // Launch at login with the arguments given to the shell's options (e.g. "--background").
  virtual Status autostart_enable() = 0;
  virtual Status autostart_disable() = 0;
  virtual std::optional<bool> autostart_is_enabled() = 0;  // none when it cannot be read
  // The file/folder chooser (main thread); `done` runs on the main thread once.
  virtual void open_dialog(const DialogOptions& options, std::function<void(DialogResult)> done) = 0;
  // Opens a URL with the system's default handler; the scope check is the caller's.
  virtual Status open_url(const std::string& url) = 0;
};

}  // namespace quellmark
