/*
 * Carries calls between a web page and the native shell. A page message is parsed into key,
 * command and args. route_page_call sends commands without the shell: prefix to the app's
 * dispatcher, and runs shell: commands itself after checking their argument shape and the window's
 * capability. Each call carries a Reply that answers once and fails itself if dropped unanswered;
 * reply_envelope turns the answer into the {ok, value or error} text the injected script parses.
 * bridge_script builds that script, inlining the label, key and call URL as script literals.
 */
#include "webview/bridge.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "base/json_nesting.hpp"
#include "webview/context.hpp"

namespace quellmark {

using nlohmann::json;

Reply::Reply(Sink sink) : sink_(std::move(sink)) {}

// Assigning over a Reply that still holds a sink fails that pending call first, so its page
// promise is not left waiting forever.
Reply& Reply::operator=(Reply&& other) noexcept {
  if (this != &other) {
    if (sink_) fail("The command was dropped");
    sink_ = std::move(other.sink_);
    other.sink_ = nullptr;
  }
  return *this;
}

Reply::~Reply() {
  if (sink_) fail("The command was dropped");
}

// The sink is moved out and cleared before it runs, as fail does too. A second ok or fail, or the
// destructor, therefore does nothing, even if the sink re-enters this Reply.
void Reply::ok(PageJson value) {
  if (!sink_) return;
  auto sink = std::move(sink_);
  sink_ = nullptr;
  sink(true, std::move(value));
}

void Reply::fail(std::string error_text) {
  if (!sink_) return;
  auto sink = std::move(sink_);
  sink_ = nullptr;
  sink(false, PageJson(std::move(error_text)));
}

bool is_shell_command(std::string_view command) {
  return command.starts_with("shell:");
}

std::string reply_envelope(bool ok, const PageJson& value_or_error) {
  PageJson envelope = PageJson::object();
  envelope["ok"] = ok;
  if (ok) {
    envelope["value"] = value_or_error;
  } else {
    // A non-string error is dumped to its JSON text, so the page always receives a string error.
    envelope["error"] = value_or_error.is_string() ? value_or_error : PageJson(safe_dump(value_or_error));
  }
  return safe_dump(envelope);
}

std::optional<BridgeMessage> parse_bridge_message(std::string_view text) {
  // The arguments are copied and converted recursively further on: a page's message nested
  // deeper than any record goes no further.
  json parsed = parse_outside_json(text);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  auto key = parsed.find("key");
  auto command = parsed.find("command");
  if (key == parsed.end() || !key->is_string() || command == parsed.end() || !command->is_string()) {
    return std::nullopt;
  }
  BridgeMessage message{key->get<std::string>(), command->get<std::string>(), json::object()};
  // Missing or null args become an empty object; the key is only carried here, not compared.
  if (auto args = parsed.find("args"); args != parsed.end() && !args->is_null()) message.args = *args;
  return message;
}

PageJson monitors_json(const std::vector<Monitor>& monitors) {
  PageJson list = PageJson::array();
  for (const Monitor& m : monitors) {
    // An empty monitor name is sent as null.
    list.push_back({{"name", m.name.empty() ? PageJson(nullptr) : PageJson(m.name)},
                    {"scale_factor", m.scale},
                    {"position", {{"x", m.x}, {"y", m.y}}},
                    {"size", {{"width", m.width}, {"height", m.height}}}});
  }
  return list;
}

namespace {

// Reads an optional member of the given JSON type; false when present with another type.
template <typename T>
bool optional_member(const json& args, const char* name, T& out) {
  auto it = args.find(name);
  // Absent or null leaves out at its default; the type test supports only bool and string members.
  if (it == args.end() || it->is_null()) return true;
  if constexpr (std::is_same_v<T, bool>) {
    if (!it->is_boolean()) return false;
  } else {
    if (!it->is_string()) return false;
  }
  out = it->get<T>();
  return true;
}

// A page's PressGuard, or none when an argument is missing or of another type. A guard longer than a minute
// is no double click's.
std::optional<PressGuard> press_guard_of(const json& args) {
  auto event = args.find("event");
  auto kinds = args.find("kinds");
  auto ms = args.find("ms");
  // ms must be an integer from 0 to 60000 inclusive, and a single non-string kind below rejects
  // the whole guard.
  if (event == args.end() || !event->is_string() || kinds == args.end() || !kinds->is_array() ||
      ms == args.end() || !ms->is_number_integer() || ms->get<std::int64_t>() < 0 ||
      ms->get<std::int64_t>() > 60000) {
    return std::nullopt;
  }
  PressGuard guard{event->get<std::string>(), {}, ms->get<int>()};
  for (const json& kind : *kinds) {
    if (!kind.is_string()) return std::nullopt;
    guard.kinds.push_back(kind.get<std::string>());
  }
  return guard;
}

void answer_error(Reply& reply, Status status) {
  // A success status answers null.
  if (status) {
    reply.ok(nullptr);
  } else {
    reply.fail(std::move(status).take_error().text);
  }
}

void run_shell_command(Shell& shell, Call call) {
  const std::string& name = call.command;
  const json& args = call.args;
  auto bad_args = [&](const std::string& what) {
    call.reply.fail("invalid args for command " + name + ": " + what);
  };

  if (name == kShellDialogOpen) {
    DialogOptions options;
    if (!optional_member(args, "directory", options.directory) ||
        !optional_member(args, "multiple", options.multiple) ||
        !optional_member(args, "title", options.title) ||
        !optional_member(args, "default_path", options.default_path)) {
      return bad_args("directory and multiple are booleans, title and default_path texts");
    }
    // The dialog answers later, so the Reply moves into a shared pointer held by the callback. If
    // the callback is dropped without running, the last owner's Reply destructor fails the call.
    auto reply = std::make_shared<Reply>(std::move(call.reply));
    bool multiple = options.multiple;
    shell.open_dialog(options, [reply, multiple](DialogResult result) {
      // A cancelled or empty choice answers null. Single mode answers with the first path,
      // multiple mode with the whole list.
      if (!result || result->empty()) return reply->ok(nullptr);
      if (multiple) return reply->ok(PageJson(*result));
      reply->ok(PageJson(result->front()));
    });
    return;
  }
  if (name == kShellAutostartIsEnabled) {
    auto enabled = shell.autostart_is_enabled();
    if (!enabled) return call.reply.fail("The login item could not be read");
    return call.reply.ok(*enabled);
  }
  if (name == kShellAutostartEnable) return answer_error(call.reply, shell.autostart_enable());
  if (name == kShellAutostartDisable) return answer_error(call.reply, shell.autostart_disable());
  if (name == kShellAvailableMonitors) {
    auto monitors = shell.available_monitors(call.window_label);
    if (!monitors) return call.reply.fail("The monitors could not be read");
    return call.reply.ok(monitors_json(*monitors));
  }
  if (name == kShellStartDragging) {
    if (!shell.start_dragging(call.window_label)) return call.reply.fail("The window could not be dragged");
    return call.reply.ok(nullptr);
  }
  if (name == kShellOpenUrl) {
    auto it = args.find("url");
    if (it == args.end() || !it->is_string()) return bad_args("url is a required text");
    std::string url = it->get<std::string>();
    // The URL is filtered before the shell sees it, and the refusal names the URL.
    if (!opener_url_allowed(url)) return call.reply.fail("Not allowed to open URL " + url);
    return answer_error(call.reply, shell.open_url(url));
  }
  if (name == kShellGuardPresses) {
    std::optional<PressGuard> guard = press_guard_of(args);
    if (!guard)
      return bad_args("event is a text, kinds a list of texts and ms a whole number from 0 to 60000");
    if (!shell.guard_presses(call.window_label, std::move(*guard)))
      return call.reply.fail("The window's presses could not be guarded");
    // On success this answers with judges_presses' value rather than null, unlike the other shell
    // commands.
    return call.reply.ok(shell.judges_presses());
  }
  call.reply.fail("shell command " + name + " not found");
}

// Puts `with` in place of the first `marker` in `script`.
void put_marker(std::string& script, std::string_view marker, std::string_view with) {
  auto at = script.find(marker);
  if (at != std::string::npos) script.replace(at, marker.size(), with);
}

}  // namespace

void route_page_call(Shell& shell, const AppContext& context, const std::function<void(Call)>& on_command,
                     Call call) {
  // Null args become {} for every command. Other non-object args still reach the dispatcher, while
  // shell commands reject them below.
  if (call.args.is_null()) call.args = json::object();
  if (!is_shell_command(call.command)) {
    // The dispatcher reads arguments by key and words a payload that is no object itself.
    if (on_command) return on_command(std::move(call));
    return call.reply.fail("Command " + call.command + " not found");
  }
  if (!call.args.is_object()) {
    return call.reply.fail("invalid args for command " + call.command + ": expected an object");
  }
  // The check uses the calling window's label, so the same command can be allowed in one window
  // and refused in another.
  if (!capability_allows(context.capability, call.window_label, call.command)) {
    return call.reply.fail("shell command " + call.command + " not allowed in window " + call.window_label);
  }
  run_shell_command(shell, std::move(call));
}

// Starts from the JSON encoding of the text and escapes every < so that a "</script>" inside
// cannot close an enclosing script tag. It also writes the U+2028 and U+2029 separators as
// escapes, skipping the rest of their three UTF-8 bytes with i += 2.
std::string script_literal(std::string_view text) {
  std::string json_text = safe_dump(json(std::string(text)));
  std::string out;
  for (std::size_t i = 0; i < json_text.size(); ++i) {
    if (json_text[i] == '<') {
      out += "\\u003c";
    } else if (json_text.compare(i, 3, "\xE2\x80\xA8") == 0) {
      out += "\\u2028";
      i += 2;
    } else if (json_text.compare(i, 3, "\xE2\x80\xA9") == 0) {
      out += "\\u2029";
      i += 2;
    } else {
      out.push_back(json_text[i]);
    }
  }
  return out;
}

std::string bridge_script_with(std::string_view label, std::string_view transport, int double_click_ms) {
  // The injected script runs only in the top frame and only once. invoke turns undefined args into
  // {}, a throwing send into a rejected promise with text, and a reply envelope into its value or
  // a thrown error. deliver iterates a copy of each listener set so callbacks may unsubscribe, and
  // dispatch drops payloads that are not JSON. A left-button mousedown, caught in the capture
  // phase, starts a drag only when the pressed element itself carries data-quellmark-drag-region.
  std::string script = R"JS((() => {
  if (window.top !== window || window.__QUELLMARK__) return;
  const label = @LABEL@;
  const doubleClickMs = @DOUBLE_CLICK_MS@;
  const listeners = new Map();
  const toText = (e) => (typeof e === 'string' ? e : (e && e.message) || String(e));
  // The carrier: `send(message)` posts {command, args} with what the other end needs and answers a promise of the
  // reply's text; events arrive through `dispatch(event, payloadText)` or, already parsed, `deliver(event, payload)`.
@TRANSPORT@
  function invoke(command, args) {
    let reply;
    try {
      reply = send({ command: String(command), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(toText(e));
    }
    return reply.then((text) => {
      const answer = JSON.parse(text);
      if (answer.ok) return answer.value;
      throw answer.error;
    });
  }
  function listen(event, callback) {
    const name = String(event);
    let set = listeners.get(name);
    if (!set) { set = new Set(); listeners.set(name, set); }
    const entry = { callback };
    set.add(entry);
    return () => { set.delete(entry); };
  }
  function deliver(event, payload) {
    const set = listeners.get(event);
    if (!set) return;
    for (const entry of [...set]) {
      try { entry.callback({ event, payload }); } catch (e) { console.error(e); }
    }
  }
  function dispatch(event, payloadText) {
    const set = listeners.get(event);
    if (!set || set.size === 0) return;
    let payload;
    try { payload = JSON.parse(payloadText); } catch (e) { return; }
    deliver(event, payload);
  }
  Object.defineProperty(window, '__QUELLMARK__', {
    value: Object.freeze({ label, doubleClickMs, invoke, listen }), writable: false, configurable: false, enumerable: false });
  window.addEventListener('mousedown', (e) => {
    if (e.button !== 0) return;
    const target = e.target;
    if (target && target.hasAttribute && target.hasAttribute('data-quellmark-drag-region')) {
      invoke('shell:start_dragging', {}).catch(() => {});
    }
  }, true);
})();
)JS";
  put_marker(script, "@LABEL@", script_literal(label));
  // Negative double-click times become 0. The transport goes in last. It can use toText and
  // dispatch because both are declared in the same function, and dispatch is a hoisted function
  // declaration.
  put_marker(script, "@DOUBLE_CLICK_MS@", std::to_string(std::max(0, double_click_ms)));
  put_marker(script, "@TRANSPORT@", transport);
  return script;
}

// The transport spreads each message into a body next to the key and turns a network failure into
// text through toText. It defines __QUELLMARK_DISPATCH__ as non-writable and non-configurable, so
// page code cannot reassign it.
std::string bridge_script(std::string_view label, std::string_view key, int double_click_ms) {
  // Calls are POSTs to the page's own origin carrying the launch key; the shell hands events to the private
  // dispatcher.
  std::string transport = R"JS(  const key = @KEY@;
  const callUrl = @CALL_URL@;
  const send = (message) => fetch(callUrl, { method: 'POST', body: JSON.stringify({ key, ...message }), cache: 'no-store' })
    .then((response) => response.text(), (e) => { throw toText(e); });
  Object.defineProperty(window, '__QUELLMARK_DISPATCH__', {
    value: dispatch, writable: false, configurable: false, enumerable: false });)JS";
  put_marker(transport, "@KEY@", script_literal(key));
  // The call URL is the page origin joined directly with the call path.
  put_marker(transport, "@CALL_URL@", script_literal(std::string(kPageOrigin) + std::string(kCallPath)));
  return bridge_script_with(label, transport, double_click_ms);
}

}  // namespace quellmark
