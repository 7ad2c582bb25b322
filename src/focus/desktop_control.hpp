// Desktop control: everything a session does to other applications, their windows and the
// Dock, on top of the platform seams (Desktop, Processes). Listing and naming the
// running applications, matching them against the settings' application references,
// hiding and showing them, minimizing and restoring windows, the Dock's auto-hide (private
// functions, else the `defaults` tool and a Dock restart), opening applications, and the
// Accessibility trust check. The rules deciding what to hide, keep or open live in the
// session start and the watch step.
//
// None of these report errors except through their results (an empty list, an absent
// entry or state); failures of tools and calls pass silently.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/config.hpp"
#include "focus/state.hpp"
#include "platform/clock.hpp"
#include "platform/desktop.hpp"
#include "platform/plist.hpp"  // file_stem, which names an application by its bundle
#include "platform/processes.hpp"

namespace quellmark {

struct App;

// How the application names a running application.
struct AppIdentity {
  std::string name;                // localized name, else the bundle's file stem
  std::vector<std::string> names;  // bundle stem, then localized name (no empties, no repeat)
  std::string path;                // bundle path, empty when there is none
};

// One ordinary running application.
struct RunningApp {
  Pid pid = 0;
  std::string name;  // the identity's name
  std::string key;   // the identity's first name, or empty
  std::string path;  // the identity's path
};

enum class Role { editor, browser, notes, reader, ai };

AppIdentity app_identity(const RunningApplication& app);

// The running applications with a regular activation policy that are not hidden and are
// not this process, in the workspace's order.
std::vector<RunningApp> running_apps(Desktop& desktop);

// True when a non-empty name equals the reference's `name` or `key`, ignoring the case of
// ASCII letters only.
bool app_matches(const AppRef& ref, const std::vector<std::string>& names);

// The applications of the mode's roles, role by role in the mode's order, each role's
// references in list order.
std::vector<std::pair<Role, AppRef>> role_apps(const Config& config, Mode mode);

// Hides the application: no entry when it does not run or is hidden already.
std::vector<Hidden> hide_app(Desktop& desktop, Pid pid);

// Minimizes the window; on success the entry holds the window (a retained reference).
std::optional<Hidden> ax_minimize(Desktop& desktop, Pid pid, const AxElement& window);

// Minimizes the window (an error is ignored) and releases it. Main thread.
void minimize_window(Desktop& desktop, AxElement window);
// Posts `minimize_window` to the main thread; the window is released there (or at once
// when the main loop has ended).
void post_minimize(App& app, AxElement window);

// Brings everything back, newest entry first: windows un-minimized, applications that
// still run unhidden. Every window reference of the list is released afterwards. Main thread.
void restore_hidden(Desktop& desktop, std::vector<Hidden> list);

// The Dock's auto-hide state: the private function, else "defaults read com.apple.dock
// autohide" ("1" is true, anything else false); absent when neither answers.
std::optional<bool> read_dock_autohide(Desktop& desktop, Processes& processes);
// Turns auto-hide on or off: the private function, else "defaults write" and a Dock restart.
void set_dock_autohide(Desktop& desktop, Processes& processes, bool value);

// What the argument of `open_app` is: the two kinds are checked differently.
enum class OpenArg { folder, address };

// Starts "/usr/bin/open -a <path, else name> [argument]" without waiting. An empty argument
// is not passed. An argument starting with "-" would be read as an option: a folder is then
// passed as "./-…", an address is dropped (the application opens alone).
void open_app(Processes& processes, const AppRef& app,
              const std::optional<std::string>& argument = std::nullopt, OpenArg kind = OpenArg::address);
// The argument vector `open_app` runs "/usr/bin/open" with.
std::vector<std::string> open_app_args(const AppRef& app, const std::optional<std::string>& argument,
                                       OpenArg kind);

// Whether this process holds the Accessibility permission; with `prompt`, the system asks
// the user when it is missing.
bool ax_trusted(Desktop& desktop, bool prompt);

}  // namespace quellmark
