// The tray icon on ayatana-appindicator: an icon file, a label beside it (the title), a
// title for accessibility (our tooltip; indicators have no tooltip) and a GTK menu.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/process_folder.hpp"
#include "webview/gtk/gtk_handles.hpp"
#include "webview/shell.hpp"

typedef struct _AppIndicator AppIndicator;
typedef struct _GtkWidget GtkWidget;

namespace quellmark {

class GtkTray {
 public:
  GtkTray() = default;
  ~GtkTray() { destroy(); }
  GtkTray(const GtkTray&) = delete;
  GtkTray& operator=(const GtkTray&) = delete;

  // An error when the icon does not decode or the indicator cannot be made.
  Status create(const TraySpec& tray, const std::string& identifier,
                std::function<void(const std::string&)> on_activate);
  bool exists() const { return indicator_ != nullptr; }
  bool set_menu(std::vector<MenuItem> menu);
  bool set_title(std::optional<std::string> title);
  bool set_tooltip(std::string tooltip);
  // Takes the indicator and the menu away and removes the icon's folder.
  void destroy();
  // Removes the icon's folder alone: on a way out where GTK can no longer be called.
  void remove_icon_folder();

  // The folder this tray's icon file is in (empty without a tray).
  const std::filesystem::path& icon_folder() const { return icon_folder_.path(); }

  // A folder of this process's own holding the icon file `icon_name` with `bytes`, in the
  // first of `bases` where both can be made; the error names the place that failed last.
  static Result<ProcessFolder> make_icon_folder(const std::string& identifier, std::string_view icon_name,
                                                std::string_view bytes,
                                                const std::vector<std::filesystem::path>& bases);

  // The menu now set on the indicator (none before `create`), to look at what was built.
  GtkWidget* menu() const { return menu_.get(); }

  // Called by the menu items.
  void activated(const std::string& id) {
    if (on_activate_) on_activate_(id);
  }

 private:
  // Destroys the menu we set last and drops our reference to it.
  void release_menu();

  GObjectRef<AppIndicator> indicator_;
  GObjectRef<GtkWidget> menu_;  // one reference of ours
  std::function<void(const std::string&)> on_activate_;
  ProcessFolder icon_folder_;
};

}  // namespace quellmark
