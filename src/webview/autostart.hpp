// Launch at login on a freedesktop system: an XDG autostart entry
// ${XDG_CONFIG_HOME:-$HOME/.config}/autostart/<identifier>.desktop that starts the program
// with the given arguments.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace quellmark {

std::filesystem::path autostart_entry_path(std::string_view identifier);

// One argument of an entry's Exec line, quoted so that spaces, quotes, "$", "`", "\" and
// "%" reach the program unchanged. None for text an Exec line cannot carry (line breaks,
// control characters).
std::optional<std::string> desktop_exec_argument(std::string_view arg);

// The entry's whole text.
std::optional<std::string> autostart_entry_text(std::string_view name, const std::string& program,
                                                const std::vector<std::string>& args);

// Writes the entry (replacing it in one step).
Status write_autostart_entry(const std::filesystem::path& path, std::string_view name,
                             const std::string& program, const std::vector<std::string>& args);
// Removes it; a missing entry is no failure.
Status remove_autostart_entry(const std::filesystem::path& path);
// Whether it exists and is not switched off ("Hidden=true" or "X-GNOME-Autostart-enabled=false");
// none when it exists but cannot be read.
std::optional<bool> autostart_entry_enabled(const std::filesystem::path& path);

}  // namespace quellmark
