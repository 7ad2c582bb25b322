// The command interface: the named commands the page sends, each answered exactly once.
//
// `invoke_handler` picks a command by its exact name. Main-thread commands read their
// arguments, run and answer before it returns; the account and partner commands that talk
// to the back-end move to the shell's async runtime and answer from there.
#pragma once

#include <span>
#include <string_view>

#include "app/command_args.hpp"
#include "base/result.hpp"
#include "webview/shell.hpp"

namespace quellmark {

struct App;

enum class Runs { main, async };

// A command's answer: a JSON value (null when it has nothing to say) or a sentence. Its
// objects keep the key order their writer gave them.
using Answer = Result<PageJson>;
using CommandBody = Answer (*)(App& app, const Args& args);

// The answer of a command that either did its work (null) or failed with a sentence.
Answer from_status(const Status& status);

struct Command {
  std::string_view name;
  Runs runs;
  CommandBody body;
};

// All the commands (commands.cpp holds their count).
std::span<const Command> command_table();
// The command of exactly that name (letter case and blanks count).
const Command* find_command(std::string_view name);

// Takes the call when its name is a command and answers it (now or from the async
// runtime); false, leaving the call unanswered, for any other name.
bool invoke_handler(App& app, Call& call);
// The same over any table of commands (tests pass their own).
bool invoke_with(App& app, std::span<const Command> table, Call& call);
// What the shell stores: forwards to `invoke_handler` and answers "Command <name> not found"
// for a name that is no command.
void invoke_handler_shim(App& app, Call call);

}  // namespace quellmark
