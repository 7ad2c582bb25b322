#include "app/commands.hpp"

#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "app/app.hpp"
#include "app/banner.hpp"
#include "app/card.hpp"
#include "app/tray.hpp"
#include "config/config_file.hpp"
#include "config/page.hpp"
#include "focus/desktop_control.hpp"
#include "focus/state.hpp"
#include "plan/history.hpp"
#include "webview/context.hpp"
#include "webview/shell.hpp"

namespace quellmark {

namespace {

// The answer of a command whose body arrives with a later part of the program. Its arguments
// are read already (`read`, in the order of its keys), so the page gets the final argument
// errors: the first failing read is the answer, else the not-yet sentence.
template <class... Read>
Answer later(const Args& args, const Read&... read) {
  Answer answer = Error{std::string(args.command()) + " is not available yet."};
  (void)((read ? true : (answer = Error{read.error()}, false)) && ...);
  return answer;
}

// ---- bodies of this interface

Answer cmd_version(App&, const Args&) {
  static const std::string version = build_context().version;
  return PageJson(version);
}

Answer cmd_platform_name(App&, const Args&) {
  return PageJson("macos");
}

Answer cmd_get_config(App&, const Args&) {
  return PageJson::parse(get_config());
}

Answer cmd_save_config(App& app, const Args& args) {
  auto config = args.config("config");
  if (!config) return std::move(config).take_error();
  if (auto written = write_config(*config); !written) return Error{written.error()};
  post_tray_refresh(app);
  return PageJson(nullptr);
}

Answer cmd_accessibility(App& app, const Args& args) {
  auto prompt = args.boolean("prompt");
  if (!prompt) return std::move(prompt).take_error();
  return PageJson(ax_trusted(app.desktop, *prompt));
}

Answer cmd_session_status(App& app, const Args&) {
  return PageJson::parse(status_json(status_snapshot(app)));
}

Answer cmd_card_current(App& app, const Args&) {
  auto card = card_current(app);
  return card ? PageJson::parse(card_json(*card)) : PageJson(nullptr);
}

Answer cmd_card_close(App& app, const Args&) {
  hide_card(app);
  return PageJson(nullptr);
}

Answer cmd_banner_text(App& app, const Args&) {
  return PageJson(banner_text(app));
}

// ---- bodies of the day plan and summaries

Answer cmd_history_week(App& app, const Args&) {
  // Its objects are ordered already; notes with bad bytes are replaced when the answer is
  // written out for the page.
  return history_json(history_week(app.clock));
}

// ---- the commands whose bodies come with later parts

Answer none_yet(App&, const Args& args) {
  return later(args);
}

constexpr Command kCommands[] = {
    {"version", Runs::main, cmd_version},
    {"platform_name", Runs::main, cmd_platform_name},
    {"get_config", Runs::main, cmd_get_config},
    {"save_config", Runs::main, cmd_save_config},
    {"list_apps", Runs::main, none_yet},
    {"app_icon", Runs::main, [](App&, const Args& a) { return later(a, a.string("path")); }},
    {"accessibility", Runs::main, cmd_accessibility},
    {"session_status", Runs::main, cmd_session_status},
    {"start_session", Runs::main,
     [](App&, const Args& a) { return later(a, a.string("project"), a.mode("mode")); }},
    {"end_session", Runs::main, none_yet},
    {"session_end", Runs::main, [](App&, const Args& a) { return later(a, a.optional_string("note")); }},
    {"session_pause", Runs::main, [](App&, const Args& a) { return later(a, a.boolean("paused")); }},
    {"session_allow", Runs::main, [](App&, const Args& a) { return later(a, a.string("reason")); }},
    {"session_request_end", Runs::main, none_yet},
    {"session_request_allow", Runs::main, none_yet},
    {"block_keep_going", Runs::main, none_yet},
    {"card_current", Runs::main, cmd_card_current},
    {"card_close", Runs::main, cmd_card_close},
    {"banner_text", Runs::main, cmd_banner_text},
    {"prompt_answer", Runs::main, [](App&, const Args& a) { return later(a, a.string("answer")); }},
    {"watch_action", Runs::main, [](App&, const Args& a) { return later(a, a.string("action")); }},
    {"watch_today", Runs::main, none_yet},
    {"watch_unsorted", Runs::main, none_yet},
    {"watch_sort", Runs::main,
     [](App&, const Args& a) { return later(a, a.string("host"), a.category("category")); }},
    {"block_start", Runs::main, [](App&, const Args& a) { return later(a, a.string("id")); }},
    {"kind_start", Runs::main, [](App&, const Args& a) { return later(a, a.mode("mode")); }},
    {"block_later", Runs::main, [](App&, const Args& a) { return later(a, a.string("id")); }},
    {"block_done", Runs::main,
     [](App&, const Args& a) { return later(a, a.string("id"), a.string("day"), a.boolean("done")); }},
    {"day_summary", Runs::main, [](App&, const Args& a) { return later(a, a.string("day")); }},
    {"kind_week", Runs::main, [](App&, const Args& a) { return later(a, a.mode("mode")); }},
    {"history_week", Runs::main, cmd_history_week},
    {"account_view", Runs::main, none_yet},
    {"partner_start_too", Runs::main, [](App&, const Args& a) { return later(a, a.optional_mode("mode")); }},
    {"account_send_code", Runs::async, [](App&, const Args& a) { return later(a, a.string("email")); }},
    {"account_verify", Runs::async, [](App&, const Args& a) { return later(a, a.string("code")); }},
    {"account_sign_out", Runs::async, none_yet},
    {"account_set_profile", Runs::async,
     [](App&, const Args& a) { return later(a, a.string("name"), a.string("username")); }},
    {"partner_find", Runs::async, [](App&, const Args& a) { return later(a, a.string("username")); }},
    {"partner_request", Runs::async, [](App&, const Args& a) { return later(a, a.string("username")); }},
    {"partner_cancel", Runs::async, none_yet},
    {"partner_respond", Runs::async,
     [](App&, const Args& a) { return later(a, a.string("id"), a.boolean("accept")); }},
    {"partner_leave", Runs::async, none_yet},
    {"partner_nudge", Runs::async, none_yet},
    {"partner_set_share", Runs::async, [](App&, const Args& a) { return later(a, a.string("share")); }},
};
static_assert(std::size(kCommands) == 44);

// Runs one body and answers the call; an escaping exception becomes a failure sentence so
// that the page's promise never hangs and nothing unwinds into the shell.
void run_command(App& app, const Command& command, Call& call) {
  Answer answer = Error{};
  try {
    answer = command.body(app, Args(command.name, call.args));
  } catch (const std::exception&) {
    answer = Error{std::string(command.name) + " failed unexpectedly."};
  } catch (...) {
    answer = Error{std::string(command.name) + " failed unexpectedly."};
  }
  if (answer)
    call.reply.ok(std::move(*answer));
  else
    call.reply.fail(answer.error());
}

}  // namespace

std::span<const Command> command_table() {
  return kCommands;
}

const Command* find_command(std::string_view name) {
  for (const Command& c : kCommands)
    if (c.name == name) return &c;
  return nullptr;
}

bool invoke_handler(App& app, Call& call) {
  return invoke_with(app, kCommands, call);
}

bool invoke_with(App& app, std::span<const Command> table, Call& call) {
  const Command* command = nullptr;
  for (const Command& c : table)
    if (c.name == call.command) {
      command = &c;
      break;
    }
  if (!command) return false;
  if (command->runs == Runs::main) {
    run_command(app, *command, call);
    return true;
  }
  // The task owns the call; std::function needs a copyable closure, hence the shared_ptr.
  auto owned = std::make_shared<Call>(std::move(call));
  try {
    app.shell.spawn_async([&app, cmd = *command, owned] { run_command(app, cmd, *owned); });
  } catch (...) {
    // The runtime could not take the task: say so rather than leave the page waiting.
    if (!owned->reply.answered()) owned->reply.fail(std::string(command->name) + " could not be started.");
  }
  return true;
}

void invoke_handler_shim(App& app, Call call) {
  if (invoke_handler(app, call)) return;
  call.reply.fail("Command " + call.command + " not found");
}

}  // namespace quellmark
