// The GTK shell as a module that the executable loads only when it is the first instance: a
// later launch hands over before any GTK or WebKit library is loaded (loading them is most
// of a start's time). The executable carries the module in its own bytes and finds these
// entry points by the name below.
#pragma once

#include <memory>
#include <string>

#include "webview/gtk/gtk_shell.hpp"

namespace quellmark {

struct GtkShellModule {
  // GtkShell::create.
  std::unique_ptr<Shell> (*create)(GtkShellOptions options, std::string& error);
  // GtkShell::restart_requested of a shell that `create` made.
  bool (*restart_requested)(const Shell& shell);
};

inline constexpr const char* kGtkShellModuleEntry = "quellmark_gtk_shell_module";

}  // namespace quellmark
