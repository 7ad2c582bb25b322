/*
 * Exports the GTK shell's two entry points as one table of plain function pointers that wrap
 * GtkShell::create and GtkShell::restart_requested.
 */
#include "webview/gtk/gtk_module.hpp"

namespace {

std::unique_ptr<quellmark::Shell> create(quellmark::GtkShellOptions options, std::string& error) {
  return quellmark::GtkShell::create(std::move(options), error);
}

// Assumes the shell was made by create, so that the downcast holds.
bool restart_requested(const quellmark::Shell& shell) {
  return static_cast<const quellmark::GtkShell&>(shell).restart_requested();
}

}  // namespace

// C linkage and default visibility keep the symbol unmangled and exported, so it can be found by
// the name in kGtkShellModuleEntry.
extern "C" __attribute__((visibility("default")))
const quellmark::GtkShellModule quellmark_gtk_shell_module{create, restart_requested};
