// The page bridge: the object every page finds as `window.__QUELLMARK__`, and the native end
// that routes its calls.
//
// Page side (injected before the page's own scripts, in the top frame only):
//
//   window.__QUELLMARK__ = Object.freeze({
//     label,                          // this window's label: "main", "timer", "screen-0", ...
//     doubleClickMs,                  // the desktop's double-click time in ms, 0 where it does not say
//     invoke(command, args = {}),     // -> Promise: resolves with the JSON answer,
//                                     //    rejects with the failure text (a plain string)
//     listen(event, callback),        // -> unlisten(); callback({event, payload}) per event
//   })
//
// App commands (the command interface) go to the dispatcher with the window's label. The
// shell's own facilities go through the same `invoke` under the names below and pass the
// capability check of the built-in configuration first:
//
//   "shell:dialog_open"          {directory?, multiple?, title?, default_path?}
//                                  -> path | [paths] (multiple) | null (cancelled)
//   "shell:autostart_is_enabled" {} -> bool
//   "shell:autostart_enable"     {} -> null      (the login entry starts "--background")
//   "shell:autostart_disable"    {} -> null
//   "shell:available_monitors"   {} -> [{name, scale_factor, position: {x, y},
//                                        size: {width, height}}]   (physical pixels)
//   "shell:start_dragging"       {} -> null      (moves the sending window with the pointer)
//   "shell:open_url"             {url} -> null   (mailto:, tel:, http://, https:// only)
//   "shell:guard_presses"        {event, kinds: [..], ms} -> bool   (the sending window's PressGuard;
//                                  true: the window judges the guarded presses itself)
//
// A shell command outside the grants, or from a window outside the capability, fails with
// "shell command <name> not allowed in window <label>"; an unknown shell command with
// "shell command <name> not found".
//
// Elements carrying the attribute `data-quellmark-drag-region` are drag handles: a primary
// button press directly on such an element sends "shell:start_dragging".
//
// Events are passed as data: the native side hands the event name and the payload's JSON
// text to the page's private dispatcher, which parses it; nothing is spliced into script source.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/json_values.hpp"
#include "webview/shell.hpp"

namespace quellmark {

struct AppContext;

inline constexpr std::string_view kShellDialogOpen = "shell:dialog_open";
inline constexpr std::string_view kShellAutostartIsEnabled = "shell:autostart_is_enabled";
inline constexpr std::string_view kShellAutostartEnable = "shell:autostart_enable";
inline constexpr std::string_view kShellAutostartDisable = "shell:autostart_disable";
inline constexpr std::string_view kShellAvailableMonitors = "shell:available_monitors";
inline constexpr std::string_view kShellStartDragging = "shell:start_dragging";
inline constexpr std::string_view kShellOpenUrl = "shell:open_url";
inline constexpr std::string_view kShellGuardPresses = "shell:guard_presses";

// The URL scheme that serves the embedded page; every window loads kPageUrl.
inline constexpr std::string_view kScheme = "quellmark";
inline constexpr std::string_view kPageOrigin = "quellmark://localhost";
inline constexpr std::string_view kPageUrl = "quellmark://localhost/index.html";
// The page's calls are POSTed to this path of its own origin; no embedded file lives there.
inline constexpr std::string_view kCallPath = "/__call";

bool is_shell_command(std::string_view command);

// Routes one call from a page, on the main thread: shell facility commands are checked
// against the capability and carried out on `shell`; every other command goes to
// `on_command` (or fails with "Command <name> not found" when there is none).
void route_page_call(Shell& shell, const AppContext& context, const std::function<void(Call)>& on_command,
                     Call call);

// The JSON form of monitors that "shell:available_monitors" answers.
PageJson monitors_json(const std::vector<Monitor>& monitors);

// `text` as a JavaScript string literal that is also safe inside an HTML <script> element:
// JSON with `<`, U+2028 and U+2029 escaped. Shared by every script that embeds a text.
std::string script_literal(std::string_view text);

// The script injected at document start for one window. `key` is this launch's secret that
// every message carries; the shell drops messages without it. `double_click_ms` is the
// desktop's double-click time as the shell read it (0: unknown).
std::string bridge_script(std::string_view label, std::string_view key, int double_click_ms);

// The same bridge over another carrier (the test harness serves pages over HTTP with it), so
// that every page meets one bridge. `transport` is script text run inside the bridge's scope:
// it defines `send(message)`, which posts `message` ({command, args}) with what its other end
// needs and answers a promise of the reply envelope's text, and it hands events to
// `dispatch(event, payloadText)` or, already parsed, to `deliver(event, payload)`.
std::string bridge_script_with(std::string_view label, std::string_view transport, int double_click_ms = 0);

// A message posted by the bridge: {"key", "command", "args"}. None when malformed.
struct BridgeMessage {
  std::string key;
  std::string command;
  nlohmann::json args;
};
std::optional<BridgeMessage> parse_bridge_message(std::string_view text);

// The reply envelope the bridge resolves or rejects with: {"ok":true,"value":...} or
// {"ok":false,"error":"..."}.
std::string reply_envelope(bool ok, const PageJson& value_or_error);

}  // namespace quellmark
