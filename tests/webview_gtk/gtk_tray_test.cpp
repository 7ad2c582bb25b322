// The tray's menu as GTK builds it (skipped without a display): labels from the user's data
// show their "_" as written, since the menu travels over dbusmenu where "_" marks a mnemonic;
// choosing an entry hands on its id; separators, submenus and the enabled flag are kept. Its
// icon lives in a folder of its own that goes with it.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "webview/gtk/gtk_shell.hpp"
#include "webview/gtk/gtk_tray.hpp"

namespace quellmark {
namespace {

std::vector<std::uint8_t> small_png() {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 4, 4);
  gdk_pixbuf_fill(pixbuf, 0);
  gchar* buffer = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr);
  std::vector<std::uint8_t> png(buffer, buffer + size);
  g_free(buffer);
  g_object_unref(pixbuf);
  return png;
}

// A tray of a test's own: a small icon, and an id no other tray of this program had. An
// indicator gives its bus path (named after the id) up only on a later turn of the main loop,
// and one made on the same path meanwhile draws a warning, which would fail the next test.
TraySpec fresh_tray() {
  static int made = 0;
  TraySpec wanted;
  wanted.id = "tray" + std::to_string(++made);
  wanted.icon_png = small_png();
  return wanted;
}

std::vector<GtkWidget*> items_of(GtkWidget* menu) {
  std::vector<GtkWidget*> out;
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* c = children; c; c = c->next) out.push_back(GTK_WIDGET(c->data));
  g_list_free(children);
  return out;
}

// What the entry shows: its label's text without mnemonic markers.
std::string shown(GtkWidget* item) {
  GtkWidget* label = gtk_bin_get_child(GTK_BIN(item));
  return label && GTK_IS_LABEL(label) ? gtk_label_get_text(GTK_LABEL(label)) : "";
}

// The tray writes its icon into the session's runtime folder, where it stays for the indicator
// to read: a test hands it a runtime folder of its own, removed with this object (made before
// the tray, so it goes after it). The variable is set only while the tray is made, so nothing
// else in the process takes it up.
class RuntimeFolder {
 public:
  RuntimeFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quellmark-tray-XXXXXX").string();
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~RuntimeFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    EXPECT_FALSE(ec) << ec.message();
  }
  RuntimeFolder(const RuntimeFolder&) = delete;
  RuntimeFolder& operator=(const RuntimeFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

  Status create(GtkTray& tray, const TraySpec& wanted, std::function<void(const std::string&)> on_activate) {
    if (path_.empty()) return Error{"no runtime folder for the test"};
    std::optional<std::string> saved;
    if (const char* was = std::getenv("XDG_RUNTIME_DIR")) saved = was;
    ::setenv("XDG_RUNTIME_DIR", path_.c_str(), 1);
    Status made = tray.create(wanted, "app.quellmark.test", std::move(on_activate));
    if (saved) {
      ::setenv("XDG_RUNTIME_DIR", saved->c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
    return made;
  }

 private:
  std::filesystem::path path_;
};

TEST(GtkTray, LabelsShowAsWrittenAndEntriesHandOnTheirIds) {
  std::string error;
  GtkShellOptions options;
  options.identifier = "app.quellmark.test";
  auto shell = GtkShell::create(options, error);  // brings GTK up on this thread
  if (!shell) GTEST_SKIP() << "no display: " << error;

  std::vector<std::string> chosen;
  RuntimeFolder runtime;
  GtkTray tray;
  TraySpec wanted = fresh_tray();
  wanted.tooltip = "Quellmark";
  wanted.menu = {MenuItem::item("block:deep_work", "deep_work \u00b7 09:00 \u00b7 45 min", false),
                 MenuItem::item("block:b2", "a__b _x_", true),
                 MenuItem::sub("Start now", {MenuItem::item("kind:Building", "Building")}), MenuItem::sep(),
                 MenuItem::item("quit", "Quit Quellmark")};
  ASSERT_TRUE(runtime.create(tray, wanted, [&](const std::string& id) { chosen.push_back(id); }).ok());

  auto items = items_of(tray.menu());
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(shown(items[0]), "deep_work \u00b7 09:00 \u00b7 45 min");
  EXPECT_EQ(shown(items[1]), "a__b _x_");
  // The text handed to the menu (and so to dbusmenu) carries every "_" doubled.
  EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(items[0])), "deep__work \u00b7 09:00 \u00b7 45 min");
  EXPECT_FALSE(gtk_widget_get_sensitive(items[0]));
  EXPECT_TRUE(gtk_widget_get_sensitive(items[1]));
  EXPECT_TRUE(GTK_IS_SEPARATOR_MENU_ITEM(items[3]));

  GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(items[2]));
  ASSERT_NE(submenu, nullptr);
  auto kinds = items_of(submenu);
  ASSERT_EQ(kinds.size(), 1u);
  EXPECT_EQ(shown(kinds[0]), "Building");

  gtk_menu_item_activate(GTK_MENU_ITEM(items[1]));
  gtk_menu_item_activate(GTK_MENU_ITEM(kinds[0]));
  gtk_menu_item_activate(GTK_MENU_ITEM(items[4]));
  EXPECT_EQ(chosen, (std::vector<std::string>{"block:b2", "kind:Building", "quit"}));
}

// Each refresh replaces the whole menu: the indicator lets go of the old one on a later turn
// of the main loop, and the tray destroys it too. Done twice over, with the loop run until
// the indicator has let go, that frees nothing twice (GTK would complain, which fails the
// test), keeps no old menu alive, and leaves the newest menu in place and working.
TEST(GtkTray, ReplacingTheMenuKeepsOnlyTheNewOne) {
  std::string error;
  GtkShellOptions options;
  options.identifier = "app.quellmark.test";
  auto shell = GtkShell::create(options, error);
  if (!shell) GTEST_SKIP() << "no display: " << error;
  // Runs the loop until `gone` is null; a timer keeps it turning while D-Bus answers. The
  // count only ends a test that would otherwise wait for good.
  auto run_until_freed = [](GtkWidget*& gone) {
    const guint tick = g_timeout_add(
        10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    for (int i = 0; i < 3000 && gone; ++i) g_main_context_iteration(nullptr, TRUE);
    g_source_remove(tick);
    return gone == nullptr;
  };

  std::vector<std::string> chosen;
  RuntimeFolder runtime;
  GtkTray tray;
  TraySpec wanted = fresh_tray();
  wanted.menu = {MenuItem::item("open", "Open Quellmark")};
  ASSERT_TRUE(runtime.create(tray, wanted, [&](const std::string& id) { chosen.push_back(id); }).ok());
  // The loop runs between refreshes, as in the program (a bounded number of turns: a source
  // that is always ready would otherwise keep this going for good).
  for (int i = 0; i < 1000 && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
  for (const char* id : {"pause", "end"}) {
    GtkWidget* old = tray.menu();
    g_object_add_weak_pointer(G_OBJECT(old), reinterpret_cast<gpointer*>(&old));
    ASSERT_TRUE(
        tray.set_menu({MenuItem::item(id, id), MenuItem::sep(), MenuItem::item("quit", "Quit Quellmark")}));
    ASSERT_TRUE(run_until_freed(old)) << "the menu before " << id << " is still alive";
  }

  auto items = items_of(tray.menu());
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(shown(items[0]), "end");
  gtk_menu_item_activate(GTK_MENU_ITEM(items[0]));
  EXPECT_EQ(chosen, (std::vector<std::string>{"end"}));
}

// The environment variables a tray is made under, as given (unset when none), while the
// object lives.
class ScopedEnv {
 public:
  explicit ScopedEnv(std::vector<std::pair<std::string, std::optional<std::string>>> values) {
    for (auto& [name, value] : values) {
      const char* was = std::getenv(name.c_str());
      kept_.emplace_back(name, was ? std::optional<std::string>(was) : std::nullopt);
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }
  ~ScopedEnv() {
    for (auto& [name, value] : kept_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> kept_;
};

// Each tray keeps its icon in a folder of its own, named after the process, in the runtime
// folder when there is one and else in the temporary folder, falling back to /tmp from a
// runtime folder or TMPDIR that cannot take it (missing, a file, relative, or one nobody can
// write into, as /proc); the folder goes with the tray.
TEST(GtkTray, TheIconIsInAFolderOfItsOwnThatGoesWithTheTray) {
  std::string error;
  GtkShellOptions options;
  options.identifier = "app.quellmark.test";
  auto shell = GtkShell::create(options, error);
  if (!shell) GTEST_SKIP() << "no display: " << error;

  RuntimeFolder runtime;  // only its path is used here
  namespace fs = std::filesystem;
  const fs::path usable = runtime.path();
  std::ofstream(usable / "a-file") << "x";
  const std::string own = "app.quellmark.test-" + std::to_string(::getpid()) + "-";
  const struct {
    std::optional<std::string> runtime_dir, tmpdir;
    fs::path parent;
  } cases[] = {
      {usable.string(), std::nullopt, usable},
      {std::nullopt, usable.string(), usable},
      {std::nullopt, (usable / "missing").string(), "/tmp"},
      {std::nullopt, (usable / "a-file").string(), "/tmp"},
      {std::nullopt, "relative", "/tmp"},
      {std::nullopt, "/proc", "/tmp"},
      {(usable / "missing").string(), (usable / "missing").string(), "/tmp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.runtime_dir.value_or("(unset)") + " / " + c.tmpdir.value_or("(unset)"));
    GtkTray first, second;
    {
      ScopedEnv env({{"XDG_RUNTIME_DIR", c.runtime_dir}, {"TMPDIR", c.tmpdir}});
      ASSERT_TRUE(first.create(fresh_tray(), options.identifier, [](const std::string&) {}).ok());
      ASSERT_TRUE(second.create(fresh_tray(), options.identifier, [](const std::string&) {}).ok());
    }
    const fs::path folder = first.icon_folder();
    EXPECT_EQ(folder.parent_path(), c.parent);
    EXPECT_EQ(folder.filename().string().rfind(own, 0), 0u) << folder;
    EXPECT_NE(second.icon_folder(), folder);
    EXPECT_TRUE(fs::is_directory(folder));
    first.destroy();
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(fs::is_directory(second.icon_folder())) << "another tray's folder stays";
    second.destroy();
  }
}

// When no place can take the icon, the sentence names the place that failed last and why.
TEST(GtkTray, AnIconFolderThatCannotBeMadeAnywhereNamesWhereItFailed) {
  namespace fs = std::filesystem;
  const std::string bytes = "png";
  auto made =
      GtkTray::make_icon_folder("app.quellmark.test", "tray-main.png", bytes, {"/proc", "/no/such/place"});
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(
      made.error(),
      "The tray icon's folder could not be made in /no/such/place: No such file or directory (os error 2)");
  made = GtkTray::make_icon_folder("app.quellmark.test", "tray-main.png", bytes, {"/proc"});
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error().rfind("The tray icon's folder could not be made in /proc: ", 0), 0u) << made.error();
}

}  // namespace
}  // namespace quellmark
