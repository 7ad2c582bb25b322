/*
 * Acts on the launch arguments "--start NAME MODE" and "--end". Only the first of those two
 * options counts. handle_cli_args checks command_line_refusal itself, so a blank project never
 * starts whoever called first. An unknown or missing mode word is ignored without error.
 */
#include "app/cli.hpp"

#include <algorithm>
#include <iterator>

#include "app/app.hpp"
#include "base/text.hpp"
#include "focus/session.hpp"
#include "focus/session_commands.hpp"

namespace quellmark {

std::optional<Mode> mode_word(std::string_view word) {
  for (Mode mode : {Mode::building, Mode::planning, Mode::studying}) {
    const std::string_view name = json::word(mode);
    // The length test comes first so only equal lengths are compared: "BUILDING" gives
    // Mode::building, while "build" matches nothing.
    if (word.size() == name.size() && ascii_iequals(word, name)) return mode;
  }
  return std::nullopt;
}

namespace {

// The first "--start" or "--end", which alone counts.
std::vector<std::string>::const_iterator first_option(const std::vector<std::string>& args) {
  return std::find_if(args.begin(), args.end(),
                      [](const std::string& a) { return a == "--start" || a == "--end"; });
}

}  // namespace

std::optional<std::string> command_line_refusal(const std::vector<std::string>& args) {
  const auto option = first_option(args);
  // There is no refusal when no option is found, when it is "--end", or when "--start" is last.
  // Then handle_cli_args simply finds no mode.
  if (option == args.end() || *option != "--start" || std::next(option) == args.end()) return std::nullopt;
  if (!trim(option[1]).empty()) return std::nullopt;
  return "A focus session needs the name of a project: --start was given a blank one, so nothing started.";
}

Result<bool> handle_cli_args(App& app, const std::vector<std::string>& args) {
  const auto option = first_option(args);
  if (option == args.end()) return false;
  if (*option == "--end") {
    finish_session(app);
    return true;
  }
  if (command_line_refusal(args)) return true;
  // This counts the arguments after the option. For [prog, "--start", "Essay", "planning"], rest
  // is 2 and option[2] is "planning". With only a name, rest is 1 and nothing starts, yet true is
  // returned.
  const auto rest = static_cast<std::size_t>(args.end() - option) - 1;
  const std::optional<Mode> mode = rest >= 2 ? mode_word(option[2]) : std::nullopt;
  if (!mode) return true;
  if (Status started = start_session(app, option[1], *mode); !started) return std::move(started).take_error();
  return true;
}

}  // namespace quellmark
