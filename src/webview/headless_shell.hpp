// A shell without a screen: it keeps windows, tray, events and posted work in memory and
// records every operation in a journal, for tests and the test harness.
//
// The main thread is the thread that constructed the shell, until `start` or `run` is
// called, which makes the caller the main thread. Work posted from other threads waits in a
// queue: `run` serves it until an exit; a test that drives the shell itself calls `pump`.
// Window and tray operations off the main thread still happen but count as violations.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "webview/context.hpp"
#include "webview/shell.hpp"
#include "webview/thread_pool.hpp"

namespace quellmark {

// The JSON forms in which the journal records a size, a position and a menu (the harness
// reports them the same way).
PageJson size_json(LogicalSize size);
PageJson position_json(LogicalPosition position);
PageJson menu_json(const std::vector<MenuItem>& menu);

class HeadlessShell final : public Shell {
 public:
  struct JournalEntry {
    std::uint64_t seq = 0;
    bool on_main = true;
    std::string op;  // "create_window", "show", "hide", "emit", "create_tray", ...
    std::string label;
    PageJson args;
  };
  struct Window {
    WindowSpec asked;
    WindowState state;
    std::vector<std::pair<std::string, PageJson>> events;  // (event, payload) in order
  };
  struct Answer {
    bool ok = false;
    PageJson value;  // the answer, or the failure text
  };

  HeadlessShell();
  ~HeadlessShell() override;

  // ---- Shell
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
  // No presses come here: the guard goes in the journal.
  bool guard_presses(std::string_view label, PressGuard guard) override;
  bool judges_presses() const override { return false; }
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

  // ---- driving it
  // Makes the caller the main thread, creates the declared windows hidden and runs setup.
  // Returns the exit code when setup failed (101), else none; then `pump` or `run_loop`.
  std::optional<int> start(const AppContext& context);
  // Serves posted work on the calling (main) thread until an exit; returns its code.
  int run_loop();
  // Runs the posted work that is waiting now (and what it posts in turn); the count run.
  std::size_t pump();
  // Sends a command as the page of window `label` does. The answer arrives once the main
  // thread has routed it (after a `pump`, or at once under `run`).
  std::future<Answer> invoke(std::string label, std::string command,
                             nlohmann::json args = nlohmann::json::object());
  // invoke + pump until answered (caller must be the main thread and no loop runs).
  Answer call(std::string label, std::string command, nlohmann::json args = nlohmann::json::object());
  void reopen();                                                    // the system's re-open request
  void activate_tray(const std::string& id);                        // a tray menu entry chosen
  bool fire_shortcut(KeyState state);                               // false when none is registered
  void minimize(std::string_view label);                            // the user minimized it
  void set_monitors(std::optional<std::vector<Monitor>> monitors);  // none: the query fails
  void set_current_monitor(std::optional<Monitor> monitor);         // of every window without its own
  // The monitor one window is on (none: the question fails for it), apart from the others.
  void set_window_monitor(std::string_view label, std::optional<Monitor> monitor);
  void set_shortcut_taken(bool taken);
  // Start at login kept in the real autostart entry at `entry` (naming `name`, starting `program`) rather
  // than in memory: the harness, whose users look for the entry in the HOME it runs in.
  void use_autostart_entry(std::filesystem::path entry, std::string name, std::string program);
  void push_dialog_answer(DialogResult answer);
  void wait_async_idle();

  // ---- looking at it
  std::vector<JournalEntry> journal() const;
  std::vector<std::string> ops() const;  // "op label" per journal entry
  std::optional<Window> window(std::string_view label) const;
  std::vector<std::pair<std::string, PageJson>> events_of(std::string_view label) const;
  std::optional<TraySpec> tray() const;
  std::optional<Shortcut> shortcut() const;
  std::optional<std::vector<std::string>> autostart_entry() const;  // args when enabled
  std::optional<int> exit_code() const;
  bool restart_requested() const;
  std::size_t thread_violations() const;
  std::vector<std::string> opened_urls() const;
  std::vector<std::string> dragged() const;

 private:
  void record(std::string op, std::string_view label, PageJson args = nullptr, bool ui = true);
  const std::optional<Monitor>& monitor_of(std::string_view label) const;  // mutex_ held
  std::optional<LogicalPosition> centred_position(std::string_view label, LogicalSize size) const;
  void finish_exit(int code);

  mutable std::mutex mutex_;
  std::condition_variable work_ready_;
  std::thread::id main_thread_;
  ShellHooks hooks_;
  const AppContext* context_ = nullptr;
  AppContext own_context_;
  std::deque<std::function<void()>> posted_;
  bool loop_ended_ = false;
  bool exit_requested_ = false;
  std::optional<int> exit_code_;
  bool restart_ = false;
  std::map<std::string, Window, std::less<>> windows_;
  std::vector<std::string> window_order_;
  std::optional<TraySpec> tray_;
  std::optional<Shortcut> shortcut_;
  std::function<void(const Shortcut&, KeyState)> shortcut_handler_;
  bool shortcut_taken_ = false;
  const std::vector<std::string> autostart_args_{"--background"};  // what the login entry passes
  std::optional<std::vector<std::string>> autostart_;
  struct AutostartFile {
    std::filesystem::path entry;
    std::string name;
    std::string program;
  };
  std::optional<AutostartFile> autostart_file_;
  std::deque<DialogResult> dialog_answers_;
  std::optional<std::vector<Monitor>> monitors_;
  std::optional<Monitor> current_monitor_;
  std::map<std::string, std::optional<Monitor>, std::less<>> window_monitors_;
  std::vector<JournalEntry> journal_;
  std::uint64_t seq_ = 0;
  std::size_t violations_ = 0;
  std::vector<std::string> opened_urls_;
  std::vector<std::string> dragged_;
  ThreadPool pool_{2};
};

}  // namespace quellmark
