#include "webview/gtk/gtk_tray.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "base/files.hpp"
#include "base/process_folder.hpp"

namespace quellmark {

namespace fs = std::filesystem;

namespace {

struct ItemData {
  GtkTray* tray;
  std::string id;
};

void on_item_activate(GtkMenuItem*, gpointer data) {
  auto* item = static_cast<ItemData*>(data);
  item->tray->activated(item->id);
}

// Menu labels travel to the indicator host over dbusmenu, where "_" marks a mnemonic; labels
// come from the user's data (a block named "deep_work"), so every "_" is doubled and the item
// is made with mnemonics on, which both GTK and dbusmenu show as one literal "_".
std::string without_mnemonics(const std::string& label) {
  std::string out;
  out.reserve(label.size());
  for (char c : label) {
    if (c == '_') out.push_back('_');
    out.push_back(c);
  }
  return out;
}

GtkWidget* build_menu(GtkTray* tray, const std::vector<MenuItem>& items) {
  GtkWidget* menu = gtk_menu_new();
  for (const MenuItem& item : items) {
    GtkWidget* widget;
    if (item.separator) {
      widget = gtk_separator_menu_item_new();
    } else {
      widget = gtk_menu_item_new_with_mnemonic(without_mnemonics(item.label).c_str());
      gtk_widget_set_sensitive(widget, item.enabled);
      if (!item.submenu.empty()) {
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), build_menu(tray, item.submenu));
      } else {
        auto* data = new ItemData{tray, item.id};
        g_signal_connect_data(
            widget, "activate", G_CALLBACK(on_item_activate), data,
            [](gpointer d, GClosure*) { delete static_cast<ItemData*>(d); }, GConnectFlags(0));
      }
    }
    gtk_widget_show(widget);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
  }
  return menu;
}

// Where the icon's folder may go, in the order tried: the session's runtime folder, the
// temporary folder, and /tmp, which is tried also when TMPDIR names a folder that we cannot
// write into (/proc, a read-only mount, a full disk).
std::vector<fs::path> icon_folder_bases() {
  std::vector<fs::path> bases;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/')
    bases.emplace_back(runtime);
  for (const fs::path& base : {temp_folder(), fs::path("/tmp")}) {
    if (std::find(bases.begin(), bases.end(), base) == bases.end()) bases.push_back(base);
  }
  return bases;
}

}  // namespace

// The indicator takes its icon from a file, which the tray's host reads whenever it likes: a
// private folder of this instance's own (named after the process, for anyone looking), made
// fresh, so that nothing another instance or user placed there is written through. The
// folders that killed instances left in those places go first.
Result<ProcessFolder> GtkTray::make_icon_folder(const std::string& identifier, std::string_view icon_name,
                                                std::string_view bytes, const std::vector<fs::path>& bases) {
  std::string failure;
  for (const fs::path& base : bases) {
    remove_dead_process_folders(base, identifier);
    auto folder = ProcessFolder::make(base, identifier);
    if (!folder) {
      failure = "The tray icon's folder could not be made in " + base.string() + ": " + folder.error();
      continue;
    }
    const fs::path icon = folder->path() / std::string(icon_name);
    if (auto written = write_file_atomic(icon, bytes, 0600); !written) {
      failure = "The tray icon could not be written to " + icon.string() + ": " + written.error();
      continue;  // the folder goes with `folder`
    }
    return folder;
  }
  return Error{failure};
}

Status GtkTray::create(const TraySpec& tray, const std::string& identifier,
                       std::function<void(const std::string&)> on_activate) {
  if (indicator_) return Error{"The tray icon exists already"};
  {
    GObjectRef<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
    GErrorSlot error;
    const bool decoded =
        loader &&
        gdk_pixbuf_loader_write(loader.get(), tray.icon_png.data(), tray.icon_png.size(), error.out()) &&
        gdk_pixbuf_loader_close(loader.get(), error.out()) && gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (!decoded)
      return Error{std::string("The tray icon could not be decoded: ") + error.message_or("not a PNG image")};
  }

  const std::string icon_name = "tray-" + tray.id + ".png";
  std::string_view bytes(reinterpret_cast<const char*>(tray.icon_png.data()), tray.icon_png.size());
  auto folder = make_icon_folder(identifier, icon_name, bytes, icon_folder_bases());
  if (!folder) return std::move(folder).take_error();
  icon_folder_ = std::move(*folder);
  const fs::path icon = icon_folder_.path() / icon_name;

  std::string indicator_id = identifier + "-" + tray.id;
  indicator_.reset(
      app_indicator_new(indicator_id.c_str(), icon.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS));
  if (!indicator_) {
    remove_icon_folder();
    return Error{"The tray icon could not be made"};
  }
  on_activate_ = std::move(on_activate);
  app_indicator_set_status(indicator_.get(), APP_INDICATOR_STATUS_ACTIVE);
  set_tooltip(tray.tooltip);
  set_title(tray.title);
  set_menu(tray.menu);
  return {};
}

bool GtkTray::set_menu(std::vector<MenuItem> menu) {
  if (!indicator_) return false;
  // We keep a reference of our own to the menu we set: the indicator lets go of the one it
  // replaces (on a later turn of the main loop), and the old menu must still be alive when
  // we destroy it here.
  GtkWidget* built = GTK_WIDGET(g_object_ref_sink(build_menu(this, menu)));
  app_indicator_set_menu(indicator_.get(), GTK_MENU(built));
  release_menu();
  menu_.reset(built);
  return true;
}

void GtkTray::release_menu() {
  if (!menu_) return;
  gtk_widget_destroy(menu_.get());
  menu_.reset();
}

bool GtkTray::set_title(std::optional<std::string> title) {
  if (!indicator_) return false;
  app_indicator_set_label(indicator_.get(), title ? title->c_str() : "", "");
  return true;
}

bool GtkTray::set_tooltip(std::string tooltip) {
  if (!indicator_) return false;
  app_indicator_set_title(indicator_.get(), tooltip.c_str());
  return true;
}

void GtkTray::destroy() {
  indicator_.reset();
  release_menu();
  remove_icon_folder();
}

void GtkTray::remove_icon_folder() {
  icon_folder_.remove();
}

}  // namespace quellmark
