// app_setup and the shell's hooks. The order of the steps matters: the tray exists before
// the command line can open the main window, and the heartbeat has its first value before
// the watchdog thread reads it.
#include <exception>
#include <iostream>
#include <thread>

#include "account/sync.hpp"
#include "app/app.hpp"
#include "app/cli.hpp"
#include "app/commands.hpp"
#include "app/recovery.hpp"
#include "app/run.hpp"
#include "app/tray.hpp"
#include "app/update.hpp"
#include "base/threads.hpp"
#include "focus/end_records.hpp"
#include "focus/safety.hpp"
#include "focus/session.hpp"
#include "focus/watch.hpp"
#include "platform/clock.hpp"
#include "platform/desktop.hpp"
#include "webview/single_instance.hpp"

namespace quellmark {

Shortcut stop_shortcut() {
  return Shortcut{.control = true, .alt = true, .super = true, .key = "e"};
}

SetupSteps default_setup_steps() {
  SetupSteps steps;
  steps.launch_recovery = [](App& app) { launch_recovery(app); };
  steps.handle_cli_args = [](App& app, const std::vector<std::string>& args) {
    return handle_cli_args(app, args);
  };
  steps.watch_loop = [](App& app) { watch_loop(app); };
  steps.watchdog = [](App& app) { watchdog(app); };
  steps.finish_session = [](App& app) { finish_session(app); };
  steps.finish_session_for_exit = [](App& app) { finish_session_for_exit(app); };
  steps.sync_loop = [](App& app) { sync_loop(app); };
  steps.create_tray = [](App& app) { return create_tray_icon(app); };
  steps.check_for_update = check_for_update;
  steps.on_tray_menu = [](App& app, const std::string& id) { on_tray_menu(app, id); };
  steps.invoke_handler = [](App& app, Call call) { invoke_handler_shim(app, std::move(call)); };
  steps.spawn_thread = spawn_detached;
  steps.fatal = [](const std::string& message) {
    std::cerr << message << std::endl;
    std::_Exit(101);
  };
  return steps;
}

Status app_setup(App& app, const std::vector<std::string>& args, const SetupSteps& steps) {
  // 1. Launch recovery; its failures are silent.
  if (steps.launch_recovery) steps.launch_recovery(app);

  // 2. No Dock icon.
  app.desktop.set_accessory_policy();

  // 3. The tray icon: the one step that can stop start-up.
  if (steps.create_tray) {
    if (auto made = steps.create_tray(app); !made) return made;
  }

  // 4. The command line; the main window opens only without an action and "--background".
  bool acted = false;
  if (steps.handle_cli_args) {
    Result<bool> done = steps.handle_cli_args(app, args);
    // A start thread that cannot be made stops start-up, as a worker thread's does below.
    if (!done) {
      if (steps.fatal) steps.fatal(done.error());
      return std::move(done).take_error();
    }
    acted = *done;
  }
  bool background = false;
  for (const std::string& arg : args) background = background || arg == "--background";
  if (!acted && !background) show_main_window(app);

  // 5. The worker loops: the watch loop, then the heartbeat's first value, then the
  // watchdog, then the sync loop.
  auto start = [&](const std::function<void(App&)>& loop) -> bool {
    if (!loop) return true;
    if (steps.spawn_thread([&app, loop] { loop(app); })) return true;
    if (steps.fatal) steps.fatal(kSpawnFailed);
    return false;
  };
  if (!start(steps.watch_loop)) return Error{kSpawnFailed};
  heartbeat(app);
  if (!start(steps.watchdog)) return Error{kSpawnFailed};
  if (!start(steps.sync_loop)) return Error{kSpawnFailed};

  // 6. The stop shortcut. We are on the main thread already, so it is registered inline;
  // a key taken by another program only leaves the shortcut out.
  auto finish = steps.finish_session;
  app.shell.register_shortcut(stop_shortcut(), [&app, finish](const Shortcut& s, KeyState state) {
    on_stop_shortcut(app, s, state, finish);
  });

  // 7. The update check, not waited for.
  if (steps.check_for_update) {
    auto check = steps.check_for_update;
    app.shell.spawn_async([&app, check] { check(app); });
  }
  return {};
}

void on_stop_shortcut(App& app, const Shortcut& shortcut, KeyState state,
                      const std::function<void(App&)>& finish_session) {
  // Only the stop shortcut's press ends the session; its release does nothing.
  if (shortcut != stop_shortcut() || state != KeyState::Pressed) return;
  if (finish_session) finish_session(app);
}

namespace {

// What the running app kept from a full disk and still cannot write goes with the process:
// the user hears what is lost rather than finding it missing (or logged as nothing) later.
void say_what_is_lost(App& app) {
  const std::vector<std::string> lost = lost_on_the_way_out(app);
  if (lost.empty()) return;
  app.way_out_lost = true;
  for (const std::string& sentence : lost) std::cerr << sentence << '\n';
  std::cerr.flush();
}

}  // namespace

void on_run_event(App& app, RunEvent event, const SetupSteps& steps) {
  switch (event) {
    case RunEvent::ExitRequested:
      if (steps.finish_session_for_exit) steps.finish_session_for_exit(app);
      say_what_is_lost(app);
      break;
    case RunEvent::Reopen:
      show_main_window(app);
      break;
  }
}

int exit_status(const App& app, int code) {
  return code == 0 && app.way_out_lost.load() ? 1 : code;
}

bool on_window_event(App& app, const std::string& label, WindowEvent event) {
  if (event != WindowEvent::CloseRequested) return false;
  app.shell.hide(label);
  return true;
}

void show_main_window(App& app) {
  Shell& shell = app.shell;
  shell.run_on_main([&shell] {
    if (!shell.has_window("main")) return;
    shell.show("main");
    shell.unminimize("main");
    shell.focus("main");
  });
}

bool on_second_instance(App& app, const SecondLaunch& launch, const SetupSteps& steps) {
  // A start that fails here fails in the running instance alone: it goes on as it was. An
  // action it was, so no window comes up.
  Result<bool> acted = steps.handle_cli_args ? steps.handle_cli_args(app, launch.args) : Result<bool>(false);
  if (acted && !*acted) show_main_window(app);
  return acted || acted.error_kind() != ErrorKind::quitting;
}

bool act_on_handed_over_launch(App& app, const SecondLaunch& launch, const SetupSteps& steps) {
  const bool acted = on_second_instance(app, launch, steps);
  await_start_over(app);
  return acted;
}

ShellHooks app_hooks(App& app, std::vector<std::string> args, SetupSteps steps) {
  ShellHooks hooks;
  auto shared = std::make_shared<SetupSteps>(std::move(steps));
  if (shared->invoke_handler) {
    hooks.on_command = [&app, shared](Call call) { shared->invoke_handler(app, std::move(call)); };
  }
  hooks.setup = [&app, shared, args = std::move(args)] { return app_setup(app, args, *shared); };
  hooks.on_run_event = [&app, shared](RunEvent event) { on_run_event(app, event, *shared); };
  hooks.on_window_event = [&app](const std::string& label, WindowEvent event) {
    return on_window_event(app, label, event);
  };
  hooks.on_tray_menu = [&app, shared](const std::string& id) {
    if (shared->on_tray_menu) shared->on_tray_menu(app, id);
  };
  return hooks;
}

ShellHooks single_instance_hooks(ShellHooks hooks, SingleInstance& instance,
                                 std::function<void()> on_started) {
  hooks.setup = [&instance, on_started = std::move(on_started), setup = std::move(hooks.setup)] {
    Status done = setup ? setup() : Status{};
    if (done) {
      if (on_started) on_started();
      instance.started();
    } else {
      instance.failed_to_start(done.error());
    }
    return done;
  };
  // Before the session ends, so that no launch starts one after that; a start that the launch
  // being acted on asks for meanwhile is refused, and the launch told so.
  hooks.on_run_event = [&instance, on_run_event = std::move(hooks.on_run_event)](RunEvent event) {
    if (event == RunEvent::ExitRequested) instance.ending();
    if (on_run_event) on_run_event(event);
    if (event == RunEvent::ExitRequested) instance.await_answers();
  };
  return hooks;
}

}  // namespace quellmark
