/*
 * Holds the table of the page's commands and the dispatch that runs them. Each body reads its
 * arguments with Args and returns an argument error as the whole answer. Otherwise it calls into
 * the engine, config or account code and converts the outcome to PageJson, with from_status
 * mapping a Status to null or its error. invoke_with looks a call's name up in a table.
 * Main-thread commands run at once, and async ones are moved into a shared task on the shell's
 * async runtime. Replies are sent in run_command, and by invoke_with only when an async task
 * cannot be queued.
 */
#include "app/commands.hpp"

#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "account/services.hpp"
#include "app/account_commands.hpp"
#include "app/app.hpp"
#include "app/app_list.hpp"
#include "app/banner.hpp"
#include "app/card.hpp"
#include "app/icons.hpp"
#include "app/tray.hpp"
#include "config/config_file.hpp"
#include "config/page.hpp"
#include "focus/companions.hpp"
#include "focus/desktop_control.hpp"
#include "focus/session.hpp"
#include "focus/session_commands.hpp"
#include "focus/state.hpp"
#include "focus/watch_commands.hpp"
#include "plan/block_actions.hpp"
#include "plan/history.hpp"
#include "plan/summaries.hpp"
#include "webview/context.hpp"
#include "webview/shell.hpp"

namespace quellmark {

// Success becomes JSON null, so commands with no result still resolve the page's promise with a
// value.
Answer from_status(const Status& status) {
  if (!status) return Error{status.error()};
  return PageJson(nullptr);
}

namespace {

// ---- bodies of this interface

Answer cmd_version(App&, const Args&) {
  // This is a function-local static: build_context() is read on the first call only, and the
  // string is reused afterwards.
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
  // Both the config and the optional base are read before anything is written, so a bad "base"
  // leaves the file as it was.
  auto base = args.optional_config("base");
  if (!base) return std::move(base).take_error();
  if (auto written = save_page_config(*config, *base); !written) return Error{written.error()};
  // The tray refresh follows every successful save, signed in or not. A failed write has already
  // returned above.
  post_tray_refresh(app);
  // The changed day plan and target go to the back-end with a pass of their own.
  if (is_signed_in(app)) {
    // This is marked before spawn_sync, so the pass that starts can find the refresh due.
    mark_profile_refresh_due(app);
    spawn_sync(app);
  }
  return PageJson(nullptr);
}

Answer cmd_list_apps(App& app, const Args&) {
  return app_refs_json(list_apps(app.desktop));
}

Answer cmd_app_icon(App& app, const Args& args) {
  auto path = args.string("path");
  if (!path) return std::move(path).take_error();
  auto icon = app_icon(app.processes, *path);
  // A path with no icon answers null rather than an error.
  return icon ? PageJson(*icon) : PageJson(nullptr);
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

// ---- bodies of the session and its blocks

PageJson null_answer() {
  return PageJson(nullptr);
}

Answer cmd_start_session(App& app, const Args& args) {
  auto project = args.string("project");
  if (!project) return std::move(project).take_error();
  auto mode = args.mode("mode");
  if (!mode) return std::move(mode).take_error();
  return from_status(start_session(app, *project, *mode));
}

Answer cmd_end_session(App& app, const Args&) {
  // Both end commands go through finish_session. end_session passes no note, while session_end
  // passes the optional one the page sent.
  finish_session(app);
  return null_answer();
}

Answer cmd_session_end(App& app, const Args& args) {
  auto note = args.optional_string("note");
  if (!note) return std::move(note).take_error();
  finish_session(app, std::move(*note));
  return null_answer();
}

Answer cmd_session_pause(App& app, const Args& args) {
  auto paused = args.boolean("paused");
  if (!paused) return std::move(paused).take_error();
  set_paused(app, *paused);
  return null_answer();
}

Answer cmd_session_allow(App& app, const Args& args) {
  auto reason = args.string("reason");
  if (!reason) return std::move(reason).take_error();
  session_allow(app, *reason);
  return null_answer();
}

Answer cmd_session_request_end(App& app, const Args&) {
  request_end_card(app);
  return null_answer();
}

Answer cmd_session_request_allow(App& app, const Args&) {
  session_request_allow(app);
  return null_answer();
}

Answer cmd_block_keep_going(App& app, const Args&) {
  block_keep_going(app);
  return null_answer();
}

Answer cmd_block_start(App& app, const Args& args) {
  auto id = args.string("id");
  if (!id) return std::move(id).take_error();
  // The prompt card goes even when the start fails.
  hide_card(app);
  return from_status(start_block(app, *id));
}

Answer cmd_kind_start(App& app, const Args& args) {
  auto mode = args.mode("mode");
  if (!mode) return std::move(mode).take_error();
  return from_status(start_kind_session(app, *mode));
}

Answer cmd_block_later(App& app, const Args& args) {
  auto id = args.string("id");
  if (!id) return std::move(id).take_error();
  {
    // The prompt lock guards only the put-off record. It is released before hide_card runs, so the
    // two locks are never held together here.
    std::lock_guard lock(app.prompted_blocks.mu);
    // The time recorded is uptime from the app's clock, not wall time.
    app.prompted_blocks.state.put_off(*id, app.clock.uptime());
  }
  hide_card(app);
  return null_answer();
}

Answer cmd_block_done(App& app, const Args& args) {
  auto id = args.string("id");
  if (!id) return std::move(id).take_error();
  auto day = args.string("day");
  if (!day) return std::move(day).take_error();
  auto done = args.boolean("done");
  if (!done) return std::move(done).take_error();
  // Today is taken once, before the update, and the same date is given to set_block_done.
  const auto today = local_today(app.clock);
  auto written = update_config([&](Config& config) {
    set_block_done(config, *id, *day, *done, today);
    return true;
  });
  if (!written) return Error{written.error()};
  hide_card(app);
  // After a successful write, every window gets a "config" event with a null payload.
  app.shell.emit_all("config", PageJson(nullptr));
  return null_answer();
}

// The running session's current segment, on its own day, for the summaries.
std::optional<RunningRow> running_row(App& app) {
  // No status means no running session, so the summaries are built from the saved log alone.
  auto status = status_snapshot(app);
  if (!status) return std::nullopt;
  // The row holds the project, mode and session seconds, plus the day the status reports.
  return RunningRow{{status->project, status->mode, status->session_secs}, status->day};
}

Answer cmd_day_summary(App& app, const Args& args) {
  auto day = args.string("day");
  if (!day) return std::move(day).take_error();
  const Config config = load_config();
  const auto log = load_log_shared();
  return PageJson::parse(day_summary_json(config, *log, app.clock.zone(), *day, running_row(app)));
}

Answer cmd_kind_week(App& app, const Args& args) {
  auto mode = args.mode("mode");
  if (!mode) return std::move(mode).take_error();
  const Config config = load_config();
  const auto log = load_log_shared();
  return PageJson::parse(
      kind_week_json(config, *log, app.clock.zone(), *mode, local_today(app.clock), running_row(app)));
}

// ---- bodies of the watch

Answer cmd_watch_action(App& app, const Args& args) {
  auto action = args.string("action");
  if (!action) return std::move(action).take_error();
  watch_action(app, *action);
  return PageJson(nullptr);
}

Answer cmd_prompt_answer(App& app, const Args& args) {
  auto answer = args.string("answer");
  if (!answer) return std::move(answer).take_error();
  prompt_answer(app, *answer);
  return PageJson(nullptr);
}

Answer cmd_watch_today(App& app, const Args&) {
  PageJson out = PageJson::object();
  // Each label becomes an object key, so a repeated label would overwrite its earlier minutes.
  for (const auto& [label, minutes] : watch_today(app)) out[label] = minutes;
  return out;
}

Answer cmd_watch_unsorted(App& app, const Args&) {
  PageJson out = PageJson::array();
  // [host, minutes] pairs in an array keep the order watch_unsorted returns.
  for (const auto& [host, minutes] : watch_unsorted(app)) out.push_back(PageJson::array({host, minutes}));
  return out;
}

Answer cmd_watch_sort(App& app, const Args& args) {
  auto host = args.string("host");
  if (!host) return std::move(host).take_error();
  auto category = args.category("category");
  if (!category) return std::move(category).take_error();
  // sort_host's failure text goes to the page as it stands.
  if (auto sorted = sort_host(app, *host, *category); !sorted) return Error{sorted.error()};
  return PageJson(nullptr);
}

// Runs::main bodies run inside invoke_with on the calling thread, and Runs::async ones are queued
// on the shell's async runtime. Names must differ, because find_in returns the first match.
constexpr Command kCommands[] = {
    {"version", Runs::main, cmd_version},
    {"platform_name", Runs::main, cmd_platform_name},
    {"get_config", Runs::main, cmd_get_config},
    {"save_config", Runs::main, cmd_save_config},
    {"list_apps", Runs::main, cmd_list_apps},
    {"app_icon", Runs::main, cmd_app_icon},
    {"accessibility", Runs::main, cmd_accessibility},
    {"session_status", Runs::main, cmd_session_status},
    {"start_session", Runs::main, cmd_start_session},
    {"end_session", Runs::main, cmd_end_session},
    {"session_end", Runs::main, cmd_session_end},
    {"session_pause", Runs::main, cmd_session_pause},
    {"session_allow", Runs::main, cmd_session_allow},
    {"session_request_end", Runs::main, cmd_session_request_end},
    {"session_request_allow", Runs::main, cmd_session_request_allow},
    {"block_keep_going", Runs::main, cmd_block_keep_going},
    {"card_current", Runs::main, cmd_card_current},
    {"card_close", Runs::main, cmd_card_close},
    {"banner_text", Runs::main, cmd_banner_text},
    {"prompt_answer", Runs::main, cmd_prompt_answer},
    {"watch_action", Runs::main, cmd_watch_action},
    {"watch_today", Runs::main, cmd_watch_today},
    {"watch_unsorted", Runs::main, cmd_watch_unsorted},
    {"watch_sort", Runs::main, cmd_watch_sort},
    {"block_start", Runs::main, cmd_block_start},
    {"kind_start", Runs::main, cmd_kind_start},
    {"block_later", Runs::main, cmd_block_later},
    {"block_done", Runs::main, cmd_block_done},
    {"day_summary", Runs::main, cmd_day_summary},
    {"kind_week", Runs::main, cmd_kind_week},
    {"history_week", Runs::main, cmd_history_week},
    {"account_view", Runs::main, cmd_account_view},
    {"partner_start_too", Runs::main, cmd_partner_start_too},
    {"account_send_code", Runs::async, cmd_account_send_code},
    {"account_verify", Runs::async, cmd_account_verify},
    {"account_sign_out", Runs::async, cmd_account_sign_out},
    {"account_set_profile", Runs::async, cmd_account_set_profile},
    {"partner_find", Runs::async, cmd_partner_find},
    {"partner_request", Runs::async, cmd_partner_request},
    {"partner_cancel", Runs::async, cmd_partner_cancel},
    {"partner_respond", Runs::async, cmd_partner_respond},
    {"partner_leave", Runs::async, cmd_partner_leave},
    {"partner_nudge", Runs::async, cmd_partner_nudge},
    {"partner_set_share", Runs::async, cmd_partner_set_share},
};
// The page's interface has 44 commands.
static_assert(std::size(kCommands) == 44);

// Runs one body and answers the call; an escaping exception becomes a failure sentence so
// that the page's promise never hangs and nothing unwinds into the shell.
void run_command(App& app, const Command& command, Call& call) {
  // This starts as an error so the variable holds a value before the body runs. Every path below
  // overwrites it.
  Answer answer = Error{};
  try {
    answer = command.body(app, Args(command.name, call.args));
  } catch (const std::exception&) {
    // The exception's message is dropped. Both catch arms give the page the same sentence built
    // from the command's name.
    answer = Error{std::string(command.name) + " failed unexpectedly."};
  } catch (...) {
    answer = Error{std::string(command.name) + " failed unexpectedly."};
  }
  // Each run sends exactly one of ok or fail.
  if (answer)
    call.reply.ok(std::move(*answer));
  else
    call.reply.fail(answer.error());
}

const Command* find_in(std::span<const Command> table, std::string_view name) {
  // A linear search comparing whole names, so an unknown or partial name gives null.
  for (const Command& c : table)
    if (c.name == name) return &c;
  return nullptr;
}

}  // namespace

std::span<const Command> command_table() {
  // A span over the whole table, in declaration order.
  return kCommands;
}

const Command* find_command(std::string_view name) {
  return find_in(kCommands, name);
}

bool invoke_handler(App& app, Call& call) {
  return invoke_with(app, kCommands, call);
}

bool invoke_with(App& app, std::span<const Command> table, Call& call) {
  const Command* command = find_in(table, call.command);
  // An unknown name returns false without touching the call, so the caller still owns it and may
  // answer it.
  if (!command) return false;
  if (command->runs == Runs::main) {
    run_command(app, *command, call);
    return true;
  }
  // The task owns the call; std::function needs a copyable closure, hence the shared_ptr.
  auto owned = std::make_shared<Call>(std::move(call));
  try {
    // The closure copies the Command and shares the Call, but holds App by reference, so App must
    // outlive every queued task.
    app.shell.spawn_async([&app, cmd = *command, owned] { run_command(app, cmd, *owned); });
  } catch (...) {
    // The runtime could not take the task: say so rather than leave the page waiting.
    if (!owned->reply.answered()) owned->reply.fail(std::string(command->name) + " could not be started.");
  }
  return true;
}

// The call is taken by value, so it can still be answered here after invoke_handler returns false
// for an unknown name.
void invoke_handler_shim(App& app, Call call) {
  if (invoke_handler(app, call)) return;
  call.reply.fail("Command " + call.command + " not found");
}

}  // namespace quellmark
