// The GTK shell's facilities: the tray, the global shortcut, launch at login, the file
// chooser and the opener.
#include <keybinder.h>

#include "webview/autostart.hpp"
#include "webview/gtk/gtk_shell.hpp"
#include "webview/gtk/gtk_shell_impl.hpp"

namespace quellmark {

// ---------------------------------------------------------------- tray

Status GtkShell::create_tray(const TraySpec& tray) {
  // The hook is looked up at each click, so it may be set after the tray exists; the lambda
  // captures this, so the shell must outlive the tray.
  return impl_->tray.create(tray, impl_->options.identifier, [this](const std::string& id) {
    if (impl_->hooks.on_tray_menu) impl_->hooks.on_tray_menu(id);
  });
}

bool GtkShell::has_tray() const {
  return impl_->tray.exists();
}
bool GtkShell::set_tray_menu(std::vector<MenuItem> menu) {
  return impl_->tray.set_menu(std::move(menu));
}
bool GtkShell::set_tray_title(std::optional<std::string> title) {
  return impl_->tray.set_title(std::move(title));
}
bool GtkShell::set_tray_tooltip(std::string tooltip) {
  return impl_->tray.set_tooltip(std::move(tooltip));
}

// ---------------------------------------------------------------- facilities

std::string accelerator_text(const Shortcut& shortcut) {
  // Modifiers always come in the order Control, Alt, Super, Shift, then the key: control and shift
  // with key "space" give "<Control><Shift>space".
  std::string text;
  if (shortcut.control) text += "<Control>";
  if (shortcut.alt) text += "<Alt>";
  if (shortcut.super) text += "<Super>";
  if (shortcut.shift) text += "<Shift>";
  return text + shortcut.key;
}

namespace {

void on_keybinding(const char*, void* data) {
  // data is the Impl pointer passed to keybinder_bind; only Pressed is ever reported.
  auto* impl = static_cast<GtkShell::Impl*>(data);
  // keybinder reports presses only.
  if (impl->shortcut_handler) impl->shortcut_handler(impl->shortcut, KeyState::Pressed);
}

}  // namespace

bool GtkShell::register_shortcut(const Shortcut& shortcut,
                                 std::function<void(const Shortcut&, KeyState)> handler) {
  // keybinder is initialised lazily, once, on the first registration.
  if (!impl_->keybinder_ready) {
    keybinder_init();
    impl_->keybinder_ready = true;
  }
  // The old binding is removed only when a handler is set, that is, after an earlier bind
  // succeeded, and it is removed using the old shortcut's text before that shortcut is
  // overwritten.
  if (impl_->shortcut_handler) keybinder_unbind_all(accelerator_text(impl_->shortcut).c_str());
  impl_->shortcut = shortcut;
  impl_->shortcut_handler = std::move(handler);
  // On failure the handler is cleared so that the next call does not try to unbind a binding that
  // never took; the old binding is already gone, so a failed call leaves no shortcut at all.
  if (!keybinder_bind(accelerator_text(shortcut).c_str(), on_keybinding, impl_.get())) {
    impl_->shortcut_handler = nullptr;
    return false;
  }
  return true;
}

Status GtkShell::autostart_enable() {
  // Without the program's path the call fails before touching any entry.
  if (impl_->program_path.empty()) return Error{"The program's own path is unknown"};
  return write_autostart_entry(autostart_entry_path(impl_->options.identifier), impl_->options.product_name,
                               impl_->program_path, impl_->options.autostart_args);
}

Status GtkShell::autostart_disable() {
  return remove_autostart_entry(autostart_entry_path(impl_->options.identifier));
}

std::optional<bool> GtkShell::autostart_is_enabled() {
  return autostart_entry_enabled(autostart_entry_path(impl_->options.identifier));
}

namespace {

struct DialogState {
  std::function<void(DialogResult)> done;
};

// What the user chose; the dialog is let go of on the way.
DialogResult chosen(GObjectRef<GtkNativeDialog> dialog, gint response) {
  // Any response other than accept, such as cancel or closing the dialog, gives a default result.
  if (response != GTK_RESPONSE_ACCEPT) return {};
  std::vector<std::string> paths;
  // GTextList frees both the strings and the list once they have been copied into paths.
  GTextList files(gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog.get())));
  for (GSList* f = files.get(); f; f = f->next) paths.emplace_back(static_cast<char*>(f->data));
  return paths;
}

void on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  // Takes back the DialogState allocated in open_dialog and frees it after done has run; the
  // GObjectRef releases the dialog's creation reference once its file names have been read.
  std::unique_ptr<DialogState> state(static_cast<DialogState*>(data));
  DialogResult result = chosen(GObjectRef<GtkNativeDialog>(dialog), response);
  state->done(std::move(result));
}

}  // namespace

void GtkShell::open_dialog(const DialogOptions& options, std::function<void(DialogResult)> done) {
  // The dialog is parented to the main window when one exists and is unparented otherwise; it is
  // made non-modal below, so the other windows stay usable.
  GtkWin* parent = impl_->find("main");
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      options.title.empty() ? nullptr : options.title.c_str(), parent ? GTK_WINDOW(parent->window) : nullptr,
      options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr,
      nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), options.multiple);
  if (!options.default_path.empty()) {
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), options.default_path.c_str());
  }
  // The state travels as a raw pointer and is owned from then on by on_dialog_response.
  g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), new DialogState{std::move(done)});
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), FALSE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

Status GtkShell::open_url(const std::string& url) {
  GErrorSlot error;
  // When GLib sets no message, the fixed text is used instead.
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, error.out()))
    return Error{error.message_or("The address could not be opened")};
  return {};
}

}  // namespace quellmark
