// The command line: "--start NAME MODE" and "--end", from this launch or handed over by a
// later one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "config/config.hpp"

namespace quellmark {

struct App;

// A mode word: eight bytes equal to a mode's name when ASCII letters are read in lower case.
std::optional<Mode> mode_word(std::string_view word);

// Why the command line (program path first) asks for what no launch may do, in a sentence
// for the user; none when it may be acted on. A "--start" whose project name is empty or
// only White_Space is refused: the launch says so and ends non-zero before it starts or
// hands anything over.
std::optional<std::string> command_line_refusal(const std::vector<std::string>& args);

// Acts on the first "--start" or "--end" of the list (program path first); true when there
// was one, whether or not anything could be done with it. What command_line_refusal refuses
// does nothing here either. The one failure is a session start whose thread cannot be made
// ("failed to spawn thread").
Result<bool> handle_cli_args(App& app, const std::vector<std::string>& args);

}  // namespace quellmark
