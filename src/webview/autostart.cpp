/*
 * Builds, writes, removes and reads an XDG autostart desktop entry that launches a program at
 * login. autostart_entry_text quotes the program and each argument with desktop_exec_argument, and
 * fails as a whole if any of them cannot be quoted. write_autostart_entry then writes that text in
 * one step after creating the folder.
 */
#include "webview/autostart.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/files.hpp"

namespace quellmark {

namespace fs = std::filesystem;

fs::path autostart_entry_path(std::string_view identifier) {
  fs::path base;
  // XDG_CONFIG_HOME counts only when it is an absolute path; a relative or empty value falls back
  // to HOME, then to the temporary folder.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = fs::path(home) / ".config";
  } else {
    base = temp_folder() / ".config";
  }
  return base / "autostart" / (std::string(identifier) + ".desktop");
}

std::optional<std::string> desktop_exec_argument(std::string_view arg) {
  // Inside double quotes the Exec rules escape ", `, $ and \ with a backslash; the value
  // as a whole is a desktop-entry string, where a backslash is written twice; and "%"
  // starts a field code, so it is doubled.
  std::string quoted = "\"";
  for (char c : arg) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return std::nullopt;
    switch (c) {
      case '"':
      case '`':
      case '$':
        // Two escape levels stack. For a"b the entry holds "a\\"b", which the string rules read as
        // "a\"b" and the Exec rules as a"b. One backslash becomes four for the same reason.
        quoted += "\\\\";
        quoted.push_back(c);
        break;
      case '\\':
        quoted += "\\\\\\\\";
        break;
      case '%':
        quoted += "%%";
        break;
      default:
        quoted.push_back(c);
    }
  }
  quoted.push_back('"');
  return quoted;
}

std::optional<std::string> autostart_entry_text(std::string_view name, const std::string& program,
                                                const std::vector<std::string>& args) {
  auto exec = desktop_exec_argument(program);
  if (!exec) return std::nullopt;
  std::string line = *exec;
  for (const std::string& arg : args) {
    auto quoted = desktop_exec_argument(arg);
    if (!quoted) return std::nullopt;
    line += " " + *quoted;
  }
  std::ostringstream text;
  text << "[Desktop Entry]\n"
       << "Type=Application\n"
       << "Name=" << name << "\n"
       << "Exec=" << line << "\n"
       << "Terminal=false\n"
       << "X-GNOME-Autostart-enabled=true\n";
  return text.str();
}

Status write_autostart_entry(const fs::path& path, std::string_view name, const std::string& program,
                             const std::vector<std::string>& args) {
  auto text = autostart_entry_text(name, program, args);
  if (!text) return Error{"The program's path cannot be written in a login entry"};
  // The folder is created private (0700) and the entry readable by all (0644).
  if (auto made = create_dirs(path.parent_path(), 0700); !made) return made;
  return write_file_atomic(path, *text, 0644);
}

Status remove_autostart_entry(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
  // A missing file counts as removed; any other error is returned with its message.
  if (ec && ec != std::errc::no_such_file_or_directory) return Error{ec.message()};
  return {};
}

std::optional<bool> autostart_entry_enabled(const fs::path& path) {
  std::error_code ec;
  // An error while checking existence gives none, while plain absence gives false.
  if (!fs::exists(path, ec)) return ec ? std::nullopt : std::optional<bool>(false);
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::string line;
  while (std::getline(in, line)) {
    // Lines must match exactly, so any other form, such as one with spaces around the =, leaves
    // the entry enabled.
    if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return false;
  }
  return true;
}

}  // namespace quellmark
