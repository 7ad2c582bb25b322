#include "app/commands.hpp"

#include <exception>
#include <memory>
#include <string>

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

// The answer of a command whose body arrives with a later part of the program. Its
// arguments are still read first, so the page already gets the final argument errors.
Answer not_yet(const Args& args) {
  return Error{std::string(args.command()) + " is not available yet."};
}

#define QM_TRY(decl, expr)                                          \
  auto decl##_result = (expr);                                      \
  if (!decl##_result) return std::move(decl##_result).take_error(); \
  [[maybe_unused]] auto decl = std::move(*decl##_result)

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
  QM_TRY(config, args.config("config"));
  if (auto written = write_config(config); !written) return Error{written.error()};
  post_tray_refresh(app);
  return PageJson(nullptr);
}

Answer cmd_accessibility(App& app, const Args& args) {
  QM_TRY(prompt, args.boolean("prompt"));
  return PageJson(ax_trusted(app.desktop, prompt));
}

Answer cmd_session_status(App& app, const Args&) {
  return PageJson::parse(status_json(status_snapshot(app)));
}

Answer cmd_session_request_end(App&, const Args& args) {
  return not_yet(args);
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

// ---- argument reading of the commands whose bodies come with later parts

Answer none_yet(App&, const Args& args) {
  return not_yet(args);
}

Answer path_arg(App&, const Args& args) {
  QM_TRY(path, args.string("path"));
  return not_yet(args);
}

Answer project_mode_args(App&, const Args& args) {
  QM_TRY(project, args.string("project"));
  QM_TRY(mode, args.mode("mode"));
  return not_yet(args);
}

Answer note_arg(App&, const Args& args) {
  QM_TRY(note, args.optional_string("note"));
  return not_yet(args);
}

Answer paused_arg(App&, const Args& args) {
  QM_TRY(paused, args.boolean("paused"));
  return not_yet(args);
}

Answer reason_arg(App&, const Args& args) {
  QM_TRY(reason, args.string("reason"));
  return not_yet(args);
}

Answer answer_arg(App&, const Args& args) {
  QM_TRY(answer, args.string("answer"));
  return not_yet(args);
}

Answer action_arg(App&, const Args& args) {
  QM_TRY(action, args.string("action"));
  return not_yet(args);
}

Answer host_category_args(App&, const Args& args) {
  QM_TRY(host, args.string("host"));
  QM_TRY(category, args.category("category"));
  return not_yet(args);
}

Answer id_arg(App&, const Args& args) {
  QM_TRY(id, args.string("id"));
  return not_yet(args);
}

Answer mode_arg_only(App&, const Args& args) {
  QM_TRY(mode, args.mode("mode"));
  return not_yet(args);
}

Answer block_done_args(App&, const Args& args) {
  QM_TRY(id, args.string("id"));
  QM_TRY(day, args.string("day"));
  QM_TRY(done, args.boolean("done"));
  return not_yet(args);
}

Answer day_arg(App&, const Args& args) {
  QM_TRY(day, args.string("day"));
  return not_yet(args);
}

Answer optional_mode_arg(App&, const Args& args) {
  QM_TRY(mode, args.optional_mode("mode"));
  return not_yet(args);
}

Answer email_arg(App&, const Args& args) {
  QM_TRY(email, args.string("email"));
  return not_yet(args);
}

Answer code_arg(App&, const Args& args) {
  QM_TRY(code, args.string("code"));
  return not_yet(args);
}

Answer profile_args(App&, const Args& args) {
  QM_TRY(name, args.string("name"));
  QM_TRY(username, args.string("username"));
  return not_yet(args);
}

Answer username_arg(App&, const Args& args) {
  QM_TRY(username, args.string("username"));
  return not_yet(args);
}

Answer respond_args(App&, const Args& args) {
  QM_TRY(id, args.string("id"));
  QM_TRY(accept, args.boolean("accept"));
  return not_yet(args);
}

Answer share_arg(App&, const Args& args) {
  QM_TRY(share, args.string("share"));
  return not_yet(args);
}

#undef QM_TRY

constexpr Command kCommands[] = {
    {"version", Runs::main, cmd_version},
    {"platform_name", Runs::main, cmd_platform_name},
    {"get_config", Runs::main, cmd_get_config},
    {"save_config", Runs::main, cmd_save_config},
    {"list_apps", Runs::main, none_yet},
    {"app_icon", Runs::main, path_arg},
    {"accessibility", Runs::main, cmd_accessibility},
    {"session_status", Runs::main, cmd_session_status},
    {"start_session", Runs::main, project_mode_args},
    {"end_session", Runs::main, none_yet},
    {"session_end", Runs::main, note_arg},
    {"session_pause", Runs::main, paused_arg},
    {"session_allow", Runs::main, reason_arg},
    {"session_request_end", Runs::main, cmd_session_request_end},
    {"session_request_allow", Runs::main, none_yet},
    {"block_keep_going", Runs::main, none_yet},
    {"card_current", Runs::main, cmd_card_current},
    {"card_close", Runs::main, cmd_card_close},
    {"banner_text", Runs::main, cmd_banner_text},
    {"prompt_answer", Runs::main, answer_arg},
    {"watch_action", Runs::main, action_arg},
    {"watch_today", Runs::main, none_yet},
    {"watch_unsorted", Runs::main, none_yet},
    {"watch_sort", Runs::main, host_category_args},
    {"block_start", Runs::main, id_arg},
    {"kind_start", Runs::main, mode_arg_only},
    {"block_later", Runs::main, id_arg},
    {"block_done", Runs::main, block_done_args},
    {"day_summary", Runs::main, day_arg},
    {"kind_week", Runs::main, mode_arg_only},
    {"history_week", Runs::main, cmd_history_week},
    {"account_view", Runs::main, none_yet},
    {"partner_start_too", Runs::main, optional_mode_arg},
    {"account_send_code", Runs::async, email_arg},
    {"account_verify", Runs::async, code_arg},
    {"account_sign_out", Runs::async, none_yet},
    {"account_set_profile", Runs::async, profile_args},
    {"partner_find", Runs::async, username_arg},
    {"partner_request", Runs::async, username_arg},
    {"partner_cancel", Runs::async, none_yet},
    {"partner_respond", Runs::async, respond_args},
    {"partner_leave", Runs::async, none_yet},
    {"partner_nudge", Runs::async, none_yet},
    {"partner_set_share", Runs::async, share_arg},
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
