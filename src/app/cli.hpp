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

// Acts on the first "--start" or "--end" of the list (program path first); true when there
// was one, whether or not anything could be done with it. The one failure is a session start
// whose thread cannot be made ("failed to spawn thread").
Result<bool> handle_cli_args(App& app, const std::vector<std::string>& args);

}  // namespace quellmark
