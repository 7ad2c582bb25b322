/*
 * Wraps the Desktop and Processes seams for what a session does to other applications.
 * `app_identity` names applications for `running_apps` and for sampling the front window;
 * `app_matches` compares those names with configured references. Hiding and minimizing return
 * `Hidden` entries, which `restore_hidden` later undoes newest first on the main thread. The
 * Dock's auto-hide tries the Desktop's calls before the `defaults` tool.
 */
#include "focus/desktop_control.hpp"

#include <algorithm>
#include <functional>

#include "app/app.hpp"
#include "base/text.hpp"
#include "webview/shell.hpp"

namespace quellmark {

AppIdentity app_identity(const RunningApplication& app) {
  AppIdentity id;
  id.path = app.bundle_path.value_or("");
  const std::string stem = id.path.empty() ? std::string() : file_stem(id.path);
  const std::string localized = app.localized_name.value_or("");
  // A localized name equal to the stem is not repeated: stem "Notes" with localized "Notes" gives
  // the names ["Notes"], and a different localized name is added second. With neither, the name is
  // empty and so is the list.
  id.name = localized.empty() ? stem : localized;
  if (!stem.empty()) id.names.push_back(stem);
  if (!localized.empty() && (id.names.empty() || id.names.front() != localized))
    id.names.push_back(localized);
  return id;
}

std::vector<RunningApp> running_apps(Desktop& desktop) {
  const Pid self = desktop.own_pid();
  std::vector<RunningApp> out;
  for (const auto& a : desktop.running_applications()) {
    // Non-regular, hidden and own-process applications are left out. `key` is the first identity
    // name: the stem when it is non-empty, else the localized name.
    if (a.policy != ActivationPolicy::regular || a.hidden || a.pid == self) continue;
    AppIdentity id = app_identity(a);
    RunningApp r;
    r.pid = a.pid;
    r.key = id.names.empty() ? std::string() : id.names.front();
    r.name = std::move(id.name);
    r.path = std::move(id.path);
    out.push_back(std::move(r));
  }
  return out;
}

bool app_matches(const AppRef& ref, const std::vector<std::string>& names) {
  // An empty name would match a reference with an empty name or key: it names nothing.
  return std::any_of(names.begin(), names.end(), [&](const std::string& n) {
    return !n.empty() && (ascii_iequals(n, ref.name) || ascii_iequals(n, ref.key));
  });
}

std::vector<std::pair<Role, AppRef>> role_apps(const Config& config, Mode mode) {
  const Roles& roles = config.desk.roles;
  std::vector<Role> order;
  switch (mode) {
    case Mode::building:
      order = {Role::editor, Role::browser};
      break;
    case Mode::planning:
      order = {Role::notes, Role::browser, Role::ai};
      break;
    case Mode::studying:
      order = {Role::reader};
      // The notes role is added only for typed or voice notes; any other notes method leaves the
      // reader alone.
      if (config.desk.notes_method == NotesMethod::typed || config.desk.notes_method == NotesMethod::voice) {
        order.push_back(Role::notes);
      }
      break;
  }
  auto list_of = [&](Role r) -> const std::vector<AppRef>& {
    switch (r) {
      case Role::editor:
        return roles.editor;
      case Role::browser:
        return roles.browser;
      case Role::notes:
        return roles.notes;
      case Role::reader:
        return roles.reader;
      case Role::ai:
        return roles.ai;
    }
    // Reached only for a Role value outside its enumerators.
    return roles.editor;
  };
  std::vector<std::pair<Role, AppRef>> out;
  for (Role r : order) {
    for (const auto& ref : list_of(r)) out.emplace_back(r, ref);
  }
  return out;
}

std::vector<Hidden> hide_app(Desktop& desktop, Pid pid) {
  auto app = desktop.application_with_pid(pid);
  // An application hidden already stays hidden at the session's end: no entry for it.
  if (!app || app->hidden) return {};
  desktop.hide(pid);  // its answer does not matter: the entry is what the session undoes
  Hidden h;
  h.pid = pid;
  return {h};
}

std::optional<Hidden> ax_minimize(Desktop& desktop, Pid pid, const AxElement& window) {
  // A null window or any status other than success gives no entry, so `restore_hidden` never
  // un-minimizes a window this call did not minimize.
  if (!window || desktop.ax_set_bool_attribute(window, kAxMinimized, true) != AxStatus::success)
    return std::nullopt;
  Hidden h;
  h.pid = pid;
  h.window = window;
  return h;
}

void minimize_window(Desktop& desktop, AxElement window) {
  if (window) desktop.ax_set_bool_attribute(window, kAxMinimized, true);
}

void post_minimize(App& app, AxElement window) {
  Desktop& desktop = app.desktop;
  app.shell.run_on_main(
      [&desktop, w = std::move(window)]() mutable { minimize_window(desktop, std::exchange(w, nullptr)); });
}

void restore_hidden(Desktop& desktop, std::vector<Hidden> list) {
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    // An entry with a window is a minimized window and is restored only while the element is
    // non-null. An entry without one is a hidden application, unhidden only if its pid still runs.
    if (it->window && *it->window) {
      desktop.ax_set_bool_attribute(*it->window, kAxMinimized, false);
    } else if (!it->window && desktop.application_with_pid(it->pid)) {
      desktop.unhide(it->pid);
    }
  }
  // `list` goes here, and with it each window reference, once.
}

std::optional<bool> read_dock_autohide(Desktop& desktop, Processes& processes) {
  if (auto state = desktop.dock_get_autohide()) return state;
  ProcessResult r = processes.run("/usr/bin/defaults", {"read", "com.apple.dock", "autohide"});
  if (!r.success()) return std::nullopt;
  return trim(r.out) == "1";  // white space around the answer does not count
}

void set_dock_autohide(Desktop& desktop, Processes& processes, bool value) {
  // The fallback runs only when the Desktop call reports failure; the tools' output is not
  // captured and their results are not checked.
  if (desktop.dock_set_autohide(value)) return;
  RunOptions quiet;
  quiet.capture_output = false;
  processes.run("/usr/bin/defaults",
                {"write", "com.apple.dock", "autohide", "-bool", value ? "true" : "false"}, quiet);
  // The Dock reads the setting only when it starts.
  processes.run("/usr/bin/killall", {"Dock"}, quiet);
}

std::vector<std::string> open_app_args(const AppRef& app, const std::optional<std::string>& argument,
                                       OpenArg kind) {
  // The path is preferred over the name. The argument "-draft" becomes "./-draft" for a folder and
  // is dropped for an address, while "~/site" is passed as is.
  std::vector<std::string> args = {"-a", app.path.empty() ? app.name : app.path};
  if (!argument || argument->empty()) return args;
  if (argument->front() != '-') {
    args.push_back(*argument);
  } else if (kind == OpenArg::folder) {
    args.push_back("./" + *argument);
  }
  return args;
}

void open_app(Processes& processes, const AppRef& app, const std::optional<std::string>& argument,
              OpenArg kind) {
  processes.spawn("/usr/bin/open", open_app_args(app, argument, kind));
}

bool ax_trusted(Desktop& desktop, bool prompt) {
  return desktop.ax_is_trusted(prompt);
}

}  // namespace quellmark
