// The real shell: GTK 3 windows each holding a WebKit web view that loads the embedded page
// through the "quellmark" URL scheme; the tray through ayatana-appindicator; the global
// shortcut through keybinder; launch at login through an XDG autostart entry.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "webview/shell.hpp"

namespace quellmark {

struct GtkShellOptions {
  std::string identifier = "app.quellmark";  // names the autostart entry and runtime files
  std::string product_name = "Quellmark";
  std::vector<std::string> autostart_args;  // the login entry's arguments ("--background")
  std::vector<std::string> argv;            // this process's arguments
  std::size_t async_threads = 4;
};

class GtkShell final : public Shell {
 public:
  // Opens the display and prepares the web context; none (with `error` set) when it cannot.
  // The calling thread becomes the main thread.
  static std::unique_ptr<GtkShell> create(GtkShellOptions options, std::string& error);
  ~GtkShell() override;

  void set_hooks(ShellHooks hooks) override;
  int run(const AppContext& context) override;
  bool is_main_thread() const override;
  bool run_on_main(std::function<void()> fn) override;
  void spawn_async(std::function<void()> fn) override;
  void request_exit(int code) override;
  void restart() override;
  bool create_window(const WindowSpec& window) override;
  bool has_window(std::string_view label) const override;
  std::vector<std::string> window_labels() const override;
  std::optional<WindowState> window_state(std::string_view label) const override;
  bool show(std::string_view label) override;
  bool hide(std::string_view label) override;
  bool unminimize(std::string_view label) override;
  bool focus(std::string_view label) override;
  bool centre(std::string_view label) override;
  bool move(std::string_view label, LogicalPosition position) override;
  bool resize(std::string_view label, LogicalSize size) override;
  bool destroy(std::string_view label) override;
  bool request_close(std::string_view label) override;
  std::optional<std::vector<Monitor>> available_monitors(std::string_view label) override;
  std::optional<Monitor> current_monitor(std::string_view label) override;
  bool start_dragging(std::string_view label) override;
  bool guard_presses(std::string_view label, PressGuard guard) override;
  bool judges_presses() const override { return true; }
  bool emit_all(std::string_view event, const PageJson& payload) override;
  bool emit_to(std::string_view label, std::string_view event, const PageJson& payload) override;
  Status create_tray(const TraySpec& tray) override;
  bool has_tray() const override;
  bool set_tray_menu(std::vector<MenuItem> menu) override;
  bool set_tray_title(std::optional<std::string> title) override;
  bool set_tray_tooltip(std::string tooltip) override;
  bool register_shortcut(const Shortcut& shortcut,
                         std::function<void(const Shortcut&, KeyState)> handler) override;
  Status autostart_enable() override;
  Status autostart_disable() override;
  std::optional<bool> autostart_is_enabled() override;
  void open_dialog(const DialogOptions& options, std::function<void(DialogResult)> done) override;
  Status open_url(const std::string& url) override;

  // True after `restart`: the caller starts the program again once `run` returned.
  bool restart_requested() const;

  struct Impl;

 private:
  explicit GtkShell(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The keybinder accelerator text for a shortcut ("<Control><Alt><Super>e").
std::string accelerator_text(const Shortcut& shortcut);

}  // namespace quellmark
