#include "app/cli.hpp"

#include <algorithm>

#include "app/app.hpp"
#include "base/text.hpp"
#include "focus/session.hpp"
#include "focus/session_commands.hpp"

namespace quellmark {

std::optional<Mode> mode_word(std::string_view word) {
  for (Mode mode : {Mode::building, Mode::planning, Mode::studying}) {
    const std::string_view name = json::word(mode);
    if (word.size() == name.size() && ascii_iequals(word, name)) return mode;
  }
  return std::nullopt;
}

Result<bool> handle_cli_args(App& app, const std::vector<std::string>& args) {
  auto option = std::find_if(args.begin(), args.end(),
                             [](const std::string& a) { return a == "--start" || a == "--end"; });
  if (option == args.end()) return false;
  if (*option == "--end") {
    finish_session(app);
    return true;
  }
  const auto rest = static_cast<std::size_t>(args.end() - option) - 1;
  const std::optional<Mode> mode = rest >= 2 ? mode_word(option[2]) : std::nullopt;
  if (!mode) return true;
  if (Status started = start_session(app, option[1], *mode); !started) return std::move(started).take_error();
  return true;
}

}  // namespace quellmark
