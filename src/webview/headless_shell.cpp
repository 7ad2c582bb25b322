/*
 * Stands in for the GTK shell where there is no display. Shell calls act on in-memory windows, a
 * tray spec, a shortcut and autostart state, and many of them append a journal entry with a
 * sequence number and whether the main thread made the call. One mutex guards all of this state.
 * Hooks are copied out under the mutex and called after it is released, so a hook can call back
 * into the shell without deadlocking. Work for the main thread goes onto a queue: run_loop blocks
 * on it, and pump drains it on the caller's thread. The other public methods let a caller feed in
 * events, answers and monitors and read back what the shell recorded.
 */
#include "webview/headless_shell.hpp"

#include <iostream>

#include "webview/autostart.hpp"
#include "webview/bridge.hpp"

namespace quellmark {

// The journal, the events and the answers keep members in the order written.
using json = PageJson;

json size_json(LogicalSize s) {
  return {{"width", s.width}, {"height", s.height}};
}

json position_json(LogicalPosition p) {
  return {{"x", p.x}, {"y", p.y}};
}

// Mirrors the menu tree recursively. A separator carries only its flag, and "submenu" appears only
// when the item has children, so an empty submenu leaves no key.
json menu_json(const std::vector<MenuItem>& items) {
  json list = json::array();
  for (const MenuItem& item : items) {
    if (item.separator) {
      list.push_back({{"separator", true}});
    } else {
      json entry = {{"id", item.id}, {"label", item.label}, {"enabled", item.enabled}};
      if (!item.submenu.empty()) entry["submenu"] = menu_json(item.submenu);
      list.push_back(entry);
    }
  }
  return list;
}

// The constructing thread counts as main until start or run_loop claims another. A default single
// 1920x1080 monitor at scale 1 makes centring and monitor queries answer before any set_monitors
// call.
HeadlessShell::HeadlessShell() : main_thread_(std::this_thread::get_id()), own_context_(build_context()) {
  monitors_ = std::vector<Monitor>{Monitor{"Screen", 0, 0, 1920, 1080, 1}};
  current_monitor_ = monitors_->front();
  context_ = &own_context_;
}

// Waits for the tasks given to spawn_async, so none of them is still running while the shell's
// members are destroyed.
HeadlessShell::~HeadlessShell() {
  pool_.wait_idle();
}

// Every entry gets the next sequence number, starting at 1. A call flagged as UI work that arrives
// off the main thread adds to the count that thread_violations reports.
void HeadlessShell::record(std::string op, std::string_view label, json args, bool ui) {
  // Caller holds mutex_.
  bool on_main = std::this_thread::get_id() == main_thread_;
  if (ui && !on_main) ++violations_;
  journal_.push_back(JournalEntry{++seq_, on_main, std::move(op), std::string(label), std::move(args)});
}

void HeadlessShell::set_hooks(ShellHooks hooks) {
  std::lock_guard lock(mutex_);
  hooks_ = std::move(hooks);
}

// run is start followed by run_loop. A caller can call start alone and then drive posted work with
// pump. The result is an exit code only when setup failed.
std::optional<int> HeadlessShell::start(const AppContext& context) {
  {
    std::lock_guard lock(mutex_);
    main_thread_ = std::this_thread::get_id();
    own_context_ = context;
    context_ = &own_context_;
  }
  // Each declared window is made hidden, whatever its spec says.
  for (WindowSpec window : context.windows) {
    window.visible = false;
    create_window(window);
  }
  std::function<Status()> setup;
  {
    std::lock_guard lock(mutex_);
    setup = hooks_.setup;
    record("setup", "", nullptr, false);
  }
  if (setup) {
    // A failing setup hook ends the session with code 101. finish_exit keeps an earlier code if
    // one was already set.
    if (auto done = setup(); !done) {
      std::cerr << "Failed to setup app: " << done.error() << std::endl;
      finish_exit(101);
      return 101;
    }
  }
  return std::nullopt;
}

int HeadlessShell::run(const AppContext& context) {
  if (auto code = start(context)) return *code;
  return run_loop();
}

// After loop_ended_ is set, the loop keeps running queued work until the queue is empty, and only
// then returns. The result is the first exit code, or 0 when none was set.
int HeadlessShell::run_loop() {
  {
    std::lock_guard lock(mutex_);
    main_thread_ = std::this_thread::get_id();
  }
  for (;;) {
    std::function<void()> work;
    {
      // Each item is taken under the lock but run after it is released, because the work itself
      // usually takes mutex_.
      std::unique_lock lock(mutex_);
      work_ready_.wait(lock, [this] { return loop_ended_ || !posted_.empty(); });
      if (posted_.empty()) return exit_code_.value_or(0);
      work = std::move(posted_.front());
      posted_.pop_front();
    }
    work();
  }
}

// Runs queued work on whatever thread calls it, including work that this work posts, until the
// queue is empty. It returns how many items ran, and 0 means nothing was waiting.
std::size_t HeadlessShell::pump() {
  std::size_t count = 0;
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard lock(mutex_);
      if (posted_.empty()) return count;
      work = std::move(posted_.front());
      posted_.pop_front();
    }
    work();
    ++count;
  }
}

bool HeadlessShell::is_main_thread() const {
  std::lock_guard lock(mutex_);
  return std::this_thread::get_id() == main_thread_;
}

// Refused with false once the loop has ended. Off the main thread the function is queued. On the
// main thread it runs at once, outside the lock, because it may take mutex_ itself.
bool HeadlessShell::run_on_main(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    if (loop_ended_) return false;
    if (std::this_thread::get_id() != main_thread_) {
      posted_.push_back(std::move(fn));
      work_ready_.notify_all();
      return true;
    }
  }
  fn();
  return true;
}

void HeadlessShell::spawn_async(std::function<void()> fn) {
  pool_.post(std::move(fn));
}

void HeadlessShell::wait_async_idle() {
  pool_.wait_idle();
}

// The first code wins. For example, setup failing with 101 and a later exit request with 0 leave
// exit_code at 101.
void HeadlessShell::finish_exit(int code) {
  std::lock_guard lock(mutex_);
  if (!exit_code_) exit_code_ = code;
  loop_ended_ = true;
  record("exit", "", code, false);
  work_ready_.notify_all();
}

// Only the first exit request does anything, and so does none after the loop has ended.
void HeadlessShell::request_exit(int code) {
  {
    std::lock_guard lock(mutex_);
    if (exit_requested_ || loop_ended_) return;
    exit_requested_ = true;
  }
  // The hook runs on the main thread, as the real loop delivers the exit request there.
  bool posted = run_on_main([this, code] {
    std::function<void(RunEvent)> hook;
    {
      std::lock_guard lock(mutex_);
      hook = hooks_.on_run_event;
      record("run_event", "", "exit_requested", false);
    }
    if (hook) hook(RunEvent::ExitRequested);
    finish_exit(code);
  });
  // If the loop ended between the check above and posting the hook, the exit finishes here without
  // it, so loop_ended_ is still set.
  if (!posted) finish_exit(code);
}

// Sets the flag even when an exit was already requested, though request_exit then does nothing
// more.
void HeadlessShell::restart() {
  {
    std::lock_guard lock(mutex_);
    restart_ = true;
    record("restart", "", nullptr, false);
  }
  request_exit(0);
}

// Simulates the user reopening the app. The Reopen run event reaches the hook through the main
// thread.
void HeadlessShell::reopen() {
  run_on_main([this] {
    std::function<void(RunEvent)> hook;
    {
      std::lock_guard lock(mutex_);
      hook = hooks_.on_run_event;
      record("run_event", "", "reopen", false);
    }
    if (hook) hook(RunEvent::Reopen);
  });
}

// A per-window entry wins even when it holds no monitor, so set_window_monitor with nullopt makes
// that window report no monitor while the others still see current_monitor_.
const std::optional<Monitor>& HeadlessShell::monitor_of(std::string_view label) const {
  if (auto it = window_monitors_.find(label); it != window_monitors_.end()) return it->second;
  return current_monitor_;
}

// Monitor coordinates are divided by the scale to get logical units. For a 1920x1080 monitor at
// scale 2 and a window 800 wide: 960 logical width, so x = (960 - 800) / 2 = 80. A non-positive
// scale counts as 1.
std::optional<LogicalPosition> HeadlessShell::centred_position(std::string_view label,
                                                               LogicalSize size) const {
  const auto& monitor = monitor_of(label);
  if (!monitor) return std::nullopt;
  const Monitor& m = *monitor;
  double s = m.scale > 0 ? m.scale : 1;
  return LogicalPosition{m.x / s + (m.width / s - size.width) / 2,
                         m.y / s + (m.height / s - size.height) / 2};
}

bool HeadlessShell::create_window(const WindowSpec& window) {
  std::lock_guard lock(mutex_);
  // Recorded before validation, so refused attempts appear in the journal too.
  record("create_window", window.label,
         {{"size", size_json(window.size)}, {"visible", window.visible}, {"focus", window.focus}});
  // An empty label or one already in use is refused.
  if (window.label.empty() || windows_.contains(window.label)) return false;
  Window w;
  w.asked = window;
  w.state.size = window.size;
  // An explicit position wins over centring. A window with neither, or centred with no monitor,
  // sits at a default LogicalPosition.
  if (window.position) {
    w.state.position = *window.position;
  } else if (window.centred) {
    w.state.position = centred_position(window.label, window.size).value_or(LogicalPosition{});
  }
  w.state.visible = window.visible;
  // Only a window that is both visible and asked to take focus gets it. At most one window is
  // focused at a time.
  if (window.visible && window.focus) {
    for (auto& [_, other] : windows_) other.state.focused = false;
    w.state.focused = true;
  }
  windows_.emplace(window.label, std::move(w));
  window_order_.push_back(window.label);
  return true;
}

bool HeadlessShell::has_window(std::string_view label) const {
  std::lock_guard lock(mutex_);
  return windows_.find(label) != windows_.end();
}

std::vector<std::string> HeadlessShell::window_labels() const {
  std::lock_guard lock(mutex_);
  return window_order_;
}

std::optional<WindowState> HeadlessShell::window_state(std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second.state;
}

bool HeadlessShell::show(std::string_view label) {
  std::lock_guard lock(mutex_);
  record("show", label);
  auto it = windows_.find(label);
  if (it == windows_.end()) return false;
  it->second.state.visible = true;
  // Showing moves focus only to a window whose spec asked for focus. Otherwise the current focus
  // stays where it was.
  if (it->second.asked.focus) {
    for (auto& [_, other] : windows_) other.state.focused = false;
    it->second.state.focused = true;
  }
  return true;
}

bool HeadlessShell::hide(std::string_view label) {
  std::lock_guard lock(mutex_);
  record("hide", label);
  auto it = windows_.find(label);
  if (it == windows_.end()) return false;
  it->second.state.visible = false;
  it->second.state.focused = false;
  return true;
}

bool HeadlessShell::unminimize(std::string_view label) {
  std::lock_guard lock(mutex_);
  record("unminimize", label);
  auto it = windows_.find(label);
  if (it == windows_.end()) return false;
  it->second.state.minimized = false;
  return true;
}

// Has no journal entry. It stands for the user minimizing the window and drops its focus.
void HeadlessShell::minimize(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  it->second.state.minimized = true;
  it->second.state.focused = false;
}

bool HeadlessShell::focus(std::string_view label) {
  std::lock_guard lock(mutex_);
  record("focus", label);
  auto it = windows_.find(label);
  if (it == windows_.end()) return false;
  for (auto& [_, other] : windows_) other.state.focused = false;
  it->second.state.focused = true;
  return true;
}

bool HeadlessShell::centre(std::string_view label) {
  std::lock_guard lock(mutex_);
  record("centre", label);
  auto it = windows_.find(label);
  if (it == windows_.end()) return false;
  auto position = centred_position(label, it->second.state.size);
  if (!position) return false;
  it->second.state.position = *position;
  return true;
}

bool HeadlessShell::move(std::string_view label, LogicalPosition position) {
  std::lock_guard lock(mutex_);
  record("move", label, position_json(position));
  auto it = windows_.find(label);
  if (it == windows_.end()) return false;
  it->second.state.position = position;
  return true;
}

bool HeadlessShell::resize(std::string_view label, LogicalSize size) {
  std::lock_guard lock(mutex_);
  record("resize", label, size_json(size));
  auto it = windows_.find(label);
  if (it == windows_.end()) return false;
  it->second.state.size = size;
  return true;
}

// The Destroyed hook runs after the lock is released and the window is already gone, so the hook
// sees it absent.
bool HeadlessShell::destroy(std::string_view label) {
  std::function<bool(const std::string&, WindowEvent)> hook;
  {
    std::lock_guard lock(mutex_);
    record("destroy", label);
    auto it = windows_.find(label);
    if (it == windows_.end()) return false;
    windows_.erase(it);
    std::erase(window_order_, std::string(label));
    hook = hooks_.on_window_event;
  }
  if (hook) hook(std::string(label), WindowEvent::Destroyed);
  return true;
}

// The CloseRequested hook returning true keeps the window open. Either way the result is true
// whenever the window exists. When the close is not vetoed, destroy adds its own journal entry and
// the Destroyed event.
bool HeadlessShell::request_close(std::string_view label) {
  std::function<bool(const std::string&, WindowEvent)> hook;
  {
    std::lock_guard lock(mutex_);
    record("request_close", label);
    if (windows_.find(label) == windows_.end()) return false;
    hook = hooks_.on_window_event;
  }
  bool vetoed = hook && hook(std::string(label), WindowEvent::CloseRequested);
  if (!vetoed) destroy(label);
  return true;
}

// Null for an unknown window, and also when set_monitors(nullopt) has cleared the list.
std::optional<std::vector<Monitor>> HeadlessShell::available_monitors(std::string_view label) {
  std::lock_guard lock(mutex_);
  record("available_monitors", label);
  if (windows_.find(label) == windows_.end()) return std::nullopt;
  return monitors_;
}

std::optional<Monitor> HeadlessShell::current_monitor(std::string_view label) {
  std::lock_guard lock(mutex_);
  record("current_monitor", label);
  if (windows_.find(label) == windows_.end()) return std::nullopt;
  return monitor_of(label);
}

bool HeadlessShell::start_dragging(std::string_view label) {
  std::lock_guard lock(mutex_);
  record("start_dragging", label);
  if (windows_.find(label) == windows_.end()) return false;
  dragged_.emplace_back(label);
  return true;
}

// Only records the guard. It judges no presses, and the result says whether the window exists.
bool HeadlessShell::guard_presses(std::string_view label, PressGuard guard) {
  std::lock_guard lock(mutex_);
  record("guard_presses", label, {{"event", guard.event}, {"kinds", guard.kinds}, {"ms", guard.ms}});
  return windows_.find(label) != windows_.end();
}

// Every window stores its own copy of the event. The result is true even when there are no
// windows.
bool HeadlessShell::emit_all(std::string_view event, const json& payload) {
  std::lock_guard lock(mutex_);
  record("emit_all", "", {{"event", event}, {"payload", payload}}, false);
  for (auto& [_, w] : windows_) w.events.emplace_back(std::string(event), payload);
  return true;
}

bool HeadlessShell::emit_to(std::string_view label, std::string_view event, const json& payload) {
  std::lock_guard lock(mutex_);
  record("emit_to", label, {{"event", event}, {"payload", payload}}, false);
  auto it = windows_.find(label);
  if (it == windows_.end()) return false;
  it->second.events.emplace_back(std::string(event), payload);
  return true;
}

Status HeadlessShell::create_tray(const TraySpec& tray) {
  std::lock_guard lock(mutex_);
  // Recorded before the icon is checked. Only the signature is tested, not the rest of the image,
  // and a later call replaces the stored spec.
  record("create_tray", tray.id, {{"tooltip", tray.tooltip}, {"menu", menu_json(tray.menu)}});
  // A PNG starts with its eight-byte signature; anything else cannot be an icon.
  static constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (tray.icon_png.size() < sizeof kPng ||
      !std::equal(std::begin(kPng), std::end(kPng), tray.icon_png.begin())) {
    return Error{"The tray icon could not be decoded"};
  }
  tray_ = tray;
  return {};
}

bool HeadlessShell::has_tray() const {
  std::lock_guard lock(mutex_);
  return tray_.has_value();
}

bool HeadlessShell::set_tray_menu(std::vector<MenuItem> menu) {
  std::lock_guard lock(mutex_);
  // Tray setters record even when there is no tray. Then they return false and change nothing.
  record("set_tray_menu", "", menu_json(menu));
  if (!tray_) return false;
  tray_->menu = std::move(menu);
  return true;
}

bool HeadlessShell::set_tray_title(std::optional<std::string> title) {
  std::lock_guard lock(mutex_);
  record("set_tray_title", "", title ? json(*title) : json(nullptr));
  if (!tray_) return false;
  tray_->title = std::move(title);
  return true;
}

bool HeadlessShell::set_tray_tooltip(std::string tooltip) {
  std::lock_guard lock(mutex_);
  record("set_tray_tooltip", "", tooltip);
  if (!tray_) return false;
  tray_->tooltip = std::move(tooltip);
  return true;
}

// Simulates the user picking tray item `id`. The on_tray_menu hook runs through the main thread.
void HeadlessShell::activate_tray(const std::string& id) {
  run_on_main([this, id] {
    std::function<void(const std::string&)> hook;
    {
      std::lock_guard lock(mutex_);
      record("tray_activated", "", id, false);
      hook = hooks_.on_tray_menu;
    }
    if (hook) hook(id);
  });
}

bool HeadlessShell::register_shortcut(const Shortcut& shortcut,
                                      std::function<void(const Shortcut&, KeyState)> handler) {
  std::lock_guard lock(mutex_);
  record("register_shortcut", "", shortcut.key);
  // set_shortcut_taken(true) makes registration fail. Otherwise a second registration replaces the
  // first shortcut and handler.
  if (shortcut_taken_) return false;
  shortcut_ = shortcut;
  shortcut_handler_ = std::move(handler);
  return true;
}

// Returns false when nothing is registered. Otherwise the handler runs on the main thread, using
// copies of the handler and shortcut made under the lock.
bool HeadlessShell::fire_shortcut(KeyState state) {
  std::function<void(const Shortcut&, KeyState)> handler;
  Shortcut shortcut;
  {
    std::lock_guard lock(mutex_);
    if (!shortcut_ || !shortcut_handler_) return false;
    handler = shortcut_handler_;
    shortcut = *shortcut_;
  }
  run_on_main([handler, shortcut, state] { handler(shortcut, state); });
  return true;
}

void HeadlessShell::set_shortcut_taken(bool taken) {
  std::lock_guard lock(mutex_);
  shortcut_taken_ = taken;
}

// Once this is set, the autostart calls below read and write that entry file. Without it they only
// keep the arguments in memory.
void HeadlessShell::use_autostart_entry(std::filesystem::path entry, std::string name, std::string program) {
  std::lock_guard lock(mutex_);
  autostart_file_ = AutostartFile{std::move(entry), std::move(name), std::move(program)};
}

Status HeadlessShell::autostart_enable() {
  std::lock_guard lock(mutex_);
  record("autostart_enable", "", autostart_args_, false);
  // If writing the entry fails, the error is returned and the in-memory state keeps its previous
  // value.
  if (autostart_file_) {
    auto written = write_autostart_entry(autostart_file_->entry, autostart_file_->name,
                                         autostart_file_->program, autostart_args_);
    if (!written) return written;
  }
  autostart_ = autostart_args_;
  return {};
}

Status HeadlessShell::autostart_disable() {
  std::lock_guard lock(mutex_);
  record("autostart_disable", "", nullptr, false);
  if (autostart_file_) {
    if (auto removed = remove_autostart_entry(autostart_file_->entry); !removed) return removed;
  }
  autostart_.reset();
  return {};
}

std::optional<bool> HeadlessShell::autostart_is_enabled() {
  std::lock_guard lock(mutex_);
  // With an entry file this answers from the file, not from what autostart_enable recorded.
  if (autostart_file_) return autostart_entry_enabled(autostart_file_->entry);
  return autostart_.has_value();
}

void HeadlessShell::push_dialog_answer(DialogResult answer) {
  std::lock_guard lock(mutex_);
  dialog_answers_.push_back(std::move(answer));
}

// Answers queued by push_dialog_answer are used in order. When the queue is empty, a default
// DialogResult is given.
void HeadlessShell::open_dialog(const DialogOptions& options, std::function<void(DialogResult)> done) {
  DialogResult answer;
  {
    std::lock_guard lock(mutex_);
    record("open_dialog", "",
           {{"directory", options.directory}, {"multiple", options.multiple}, {"title", options.title}});
    if (!dialog_answers_.empty()) {
      answer = std::move(dialog_answers_.front());
      dialog_answers_.pop_front();
    }
  }
  // The chooser answers later, from the loop, as a real one does.
  {
    // `done` is always queued, even from the main thread, so it runs on the next run_loop turn or
    // pump.
    std::lock_guard lock(mutex_);
    posted_.push_back([done = std::move(done), answer = std::move(answer)] { done(answer); });
    work_ready_.notify_all();
  }
}

Status HeadlessShell::open_url(const std::string& url) {
  std::lock_guard lock(mutex_);
  record("open_url", "", url, false);
  opened_urls_.push_back(url);
  return {};
}

void HeadlessShell::set_monitors(std::optional<std::vector<Monitor>> monitors) {
  std::lock_guard lock(mutex_);
  monitors_ = std::move(monitors);
}

void HeadlessShell::set_current_monitor(std::optional<Monitor> monitor) {
  std::lock_guard lock(mutex_);
  current_monitor_ = std::move(monitor);
}

void HeadlessShell::set_window_monitor(std::string_view label, std::optional<Monitor> monitor) {
  std::lock_guard lock(mutex_);
  window_monitors_.insert_or_assign(std::string(label), std::move(monitor));
}

// Simulates a page call from window `label` and returns a future for its reply. The promise and
// the call are shared pointers so that the reply and the queued lambda stay copyable, as
// std::function needs.
std::future<HeadlessShell::Answer> HeadlessShell::invoke(std::string label, std::string command,
                                                         nlohmann::json args) {
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  Reply reply([promise](bool ok, json value) { promise->set_value(Answer{ok, std::move(value)}); });
  auto call =
      std::make_shared<Call>(Call{std::move(label), std::move(command), std::move(args), std::move(reply)});
  auto route = [this, call] {
    std::function<void(Call)> on_command;
    {
      std::lock_guard lock(mutex_);
      record("invoke", call->window_label, {{"command", call->command}}, false);
      on_command = hooks_.on_command;
    }
    // The call is moved out, so it is routed once, through the same route_page_call path a real
    // page call takes.
    route_page_call(*this, *context_, on_command, std::move(*call));
  };
  // Page calls always arrive through the loop, never inline.
  std::lock_guard lock(mutex_);
  // After the loop has ended, the reply fails at once, so the future is already ready when it is
  // returned.
  if (loop_ended_) {
    call->reply.fail("The application is closing");
  } else {
    posted_.push_back(std::move(route));
    work_ready_.notify_all();
  }
  return future;
}

// Must be called on a thread that may run queued work. It pumps until the answer is ready. When
// nothing is queued, it waits up to 5 ms at a time for a reply that comes from the async pool.
HeadlessShell::Answer HeadlessShell::call(std::string label, std::string command, nlohmann::json args) {
  auto future = invoke(std::move(label), std::move(command), std::move(args));
  while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
    if (pump() == 0) {
      // An answer from the async runtime posts nothing; wait for it a little.
      if (future.wait_for(std::chrono::milliseconds(5)) == std::future_status::ready) break;
    }
  }
  return future.get();
}

std::vector<HeadlessShell::JournalEntry> HeadlessShell::journal() const {
  std::lock_guard lock(mutex_);
  return journal_;
}

// One string per journal entry: the op alone, or the op, a space and the label, as in "show main".
std::vector<std::string> HeadlessShell::ops() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& e : journal_) out.push_back(e.label.empty() ? e.op : e.op + " " + e.label);
  return out;
}

std::optional<HeadlessShell::Window> HeadlessShell::window(std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second;
}

// Empty both for an unknown window and for a window that has received no events.
std::vector<std::pair<std::string, json>> HeadlessShell::events_of(std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return {};
  return it->second.events;
}

std::optional<TraySpec> HeadlessShell::tray() const {
  std::lock_guard lock(mutex_);
  return tray_;
}

std::optional<Shortcut> HeadlessShell::shortcut() const {
  std::lock_guard lock(mutex_);
  return shortcut_;
}

std::optional<std::vector<std::string>> HeadlessShell::autostart_entry() const {
  std::lock_guard lock(mutex_);
  return autostart_;
}

std::optional<int> HeadlessShell::exit_code() const {
  std::lock_guard lock(mutex_);
  return exit_code_;
}

bool HeadlessShell::restart_requested() const {
  std::lock_guard lock(mutex_);
  return restart_;
}

std::size_t HeadlessShell::thread_violations() const {
  std::lock_guard lock(mutex_);
  return violations_;
}

std::vector<std::string> HeadlessShell::opened_urls() const {
  std::lock_guard lock(mutex_);
  return opened_urls_;
}

std::vector<std::string> HeadlessShell::dragged() const {
  std::lock_guard lock(mutex_);
  return dragged_;
}

}  // namespace quellmark
