// Start-up and the run loop: `run` assembles the shell and hands it the main thread;
// `app_setup` runs once when the declared windows exist; three small hooks turn a close
// into a hide, end the session on exit and bring the main window back on a re-open.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "webview/shell.hpp"

namespace quellmark {

struct App;
struct SecondLaunch;
class SingleInstance;

// What start-up and the hooks call whose work lives in other parts of the program, handed
// in so that a test can put a recording stand-in (or nothing) in its place. An empty step is
// skipped.
struct SetupSteps {
  // Puts back what an interrupted session changed (session.json).
  std::function<void(App&)> launch_recovery;
  // The tray icon `main` with its menu; an error stops start-up.
  std::function<Status(App&)> create_tray;
  // The command-line actions; true when one was taken (then no main window); an error when
  // a session start's thread could not be made.
  std::function<Result<bool>(App&, const std::vector<std::string>& args)> handle_cli_args;
  // The endless worker loops, each on a thread of its own.
  std::function<void(App&)> watch_loop;
  std::function<void(App&)> watchdog;
  std::function<void(App&)> sync_loop;
  // The once-per-launch update check, on the async runtime.
  std::function<void(App&)> check_for_update;
  // Ends the running session with no note and no reason (stop shortcut).
  std::function<void(App&)> finish_session;
  // The way out's end (exit request, signal, lost display): the running session and the one a
  // start under way makes; no start begins after it.
  std::function<void(App&)> finish_session_for_exit;
  // A tray menu entry was chosen.
  std::function<void(App&, const std::string& id)> on_tray_menu;
  // The command dispatcher.
  std::function<void(App&, Call)> invoke_handler;
  // Starts a detached thread; false when it cannot be started.
  std::function<bool(std::function<void()>)> spawn_thread;
  // Stops the program with a message (a thread could not be started).
  std::function<void(const std::string& message)> fatal;
};

// The steps this build has.
SetupSteps default_setup_steps();

// Control+Option+Command+E (Alt and Super on this keyboard).
Shortcut stop_shortcut();

// The start-up routine, on the main thread. `args` is the process's argument list, the
// program's path first. An error stops start-up.
Status app_setup(App& app, const std::vector<std::string>& args, const SetupSteps& steps);

// The global shortcut's handler: the stop shortcut's press ends the running session.
void on_stop_shortcut(App& app, const Shortcut& shortcut, KeyState state,
                      const std::function<void(App&)>& finish_session);
void on_run_event(App& app, RunEvent event, const SetupSteps& steps);
// True: the event's default is vetoed (a close request hides the window instead).
bool on_window_event(App& app, const std::string& label, WindowEvent event);
// Shows, un-minimizes and focuses `main`, on the main thread; any thread may call it.
void show_main_window(App& app);
// A later launch handed over its arguments: act on them, or bring the main window forward.
// False when what it asked was not done because the app is on its way out (a start it asked
// for was not begun).
bool on_second_instance(App& app, const SecondLaunch& launch, const SetupSteps& steps);
// The single instance's callback: `on_second_instance`, returning once a start it asked for is
// over (its session made, or the start dropped), so that the launch is told only then.
bool act_on_handed_over_launch(App& app, const SecondLaunch& launch, const SetupSteps& steps);

// The process's exit status once the loop ended with `code`: failure (1) when the way out lost
// something it had kept, however the loop ended.
int exit_status(const App& app, int code);

// The hooks that `run` registers with the shell.
ShellHooks app_hooks(App& app, std::vector<std::string> args, SetupSteps steps);

// `hooks` for the holder of the single instance, whose later launches wait to be acted on:
// once start-up is over (`on_started` first) they are, and a failed start-up tells them why.
// On the way out no further launch is acted on, then the session ends (`hooks`' own exit),
// and the hook returns only once the launch being acted on has its answer: the process ends
// right after.
ShellHooks single_instance_hooks(ShellHooks hooks, SingleInstance& instance,
                                 std::function<void()> on_started);

// The program: never returns.
[[noreturn]] void run();

}  // namespace quellmark
