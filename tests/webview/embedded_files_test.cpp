// The embedded page: every file the build embedded answers its exact bytes with the right
// content type; any other path is refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "webview/context.hpp"
#include "webview/embedded_files.hpp"

namespace quellmark {
namespace {

namespace fs = std::filesystem;

// Reads the file in binary mode, so its bytes compare as stored, with no line-ending translation.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Walks the web root the build names; each regular file there must answer from the embedded table
// with the same bytes and the type its path gives.
TEST(EmbeddedFiles, EveryFileOfTheBuildAnswersItsBytes) {
  const fs::path root = QUELLMARK_WEB_ROOT;
  ASSERT_TRUE(fs::exists(root / "index.html")) << root;
  std::size_t count = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    ++count;
    // The path relative to the root, with a leading slash and forward slashes:
    // root/_app/version.json becomes "/_app/version.json".
    const std::string path = (fs::path("/") / fs::relative(entry.path(), root)).generic_string();
    SCOPED_TRACE(path);
    auto asset = find_asset(embedded_web_files(), path);
    ASSERT_TRUE(asset.has_value());
    std::string expected = read_all(entry.path());
    EXPECT_EQ(std::string(asset->bytes.begin(), asset->bytes.end()), expected);
    EXPECT_EQ(asset->mime, mime_type_for(path));
    // No embedded file may fall back to the generic type.
    EXPECT_NE(asset->mime, "application/octet-stream");
  }
  // With every file found, equal counts leave no table entry beyond the folder's files.
  EXPECT_EQ(count, embedded_web_files().size());
}

// The extension decides the type without regard to case, so ".CSS" is CSS and ".js" and ".mjs" are
// both JavaScript; a path without an extension, such as /LICENSE, gets the generic type.
TEST(EmbeddedFiles, ContentTypes) {
  struct Case {
    const char* path;
    const char* mime;
  } cases[] = {{"/index.html", "text/html"},
               {"/_app/immutable/app-3f2a.js", "text/javascript"},
               {"/_app/immutable/x.mjs", "text/javascript"},
               {"/_app/immutable/app.CSS", "text/css"},
               {"/_app/version.json", "application/json"},
               {"/favicon.png", "image/png"},
               {"/icon.svg", "image/svg+xml"},
               {"/font.woff2", "font/woff2"},
               {"/LICENSE", "application/octet-stream"}};
  for (const Case& c : cases) EXPECT_EQ(mime_type_for(c.path), c.mime) << c.path;
}

TEST(EmbeddedFiles, OnlyExactPathsAnswer) {
  auto files = embedded_web_files();
  auto index = find_asset(files, "/index.html");
  ASSERT_TRUE(index.has_value());
  // The page's own address forms reach index.html; a query or fragment does not matter.
  for (const char* same : {"/", "", "/index.html?x=1", "/index.html#top"}) {
    auto asset = find_asset(files, same);
    ASSERT_TRUE(asset.has_value()) << same;
    EXPECT_EQ(asset->bytes, index->bytes);
  }
  // Refused: an absent file, a different case, a trailing or doubled slash, dot segments, and a
  // folder's own path.
  for (const char* other : {"/missing.js", "/INDEX.HTML", "/index.html/", "//index.html", "/../index.html",
                            "/_app", "/./index.html"}) {
    EXPECT_FALSE(find_asset(files, other).has_value()) << other;
  }
}

TEST(EmbeddedFiles, CorruptDataIsNotServed) {
  static const std::uint8_t garbage[] = {1, 2, 3, 4};
  // Four arbitrary bytes stand as an entry's data; find_asset refuses the entry rather than
  // serving them.
  EmbeddedFile table[] = {{"/x.js", garbage, sizeof garbage, 10}};
  EXPECT_FALSE(find_asset(table, "/x.js").has_value());
}

TEST(EmbeddedFiles, IconsAreEmbedded) {
  AppContext context = build_context();
  for (const char* name : {"32x32.png", "128x128.png", "128x128@2x.png", "tray.png"}) {
    auto png = app_icon_png(context, name);
    ASSERT_GT(png.size(), 8u) << name;
    // The second byte of the PNG signature is 'P', a quick check that the icon is PNG data.
    EXPECT_EQ(png[1], 'P');
  }
  // An unknown icon name answers empty bytes.
  EXPECT_TRUE(app_icon_png(context, "nope.png").empty());
}

TEST(Context, BuiltInConfiguration) {
  AppContext context = build_context();
  EXPECT_EQ(context.product_name, "Quellmark");
  EXPECT_EQ(context.version, "0.3.0");
  EXPECT_EQ(context.identifier, "app.quellmark");
  EXPECT_EQ(context.capability.identifier, "app-windows");
  EXPECT_EQ(context.updater.windows_install_mode, "passive");
  ASSERT_EQ(context.windows.size(), 4u);
  struct Row {
    const char* label;
    double w, h;
    // Each row gives a window's expected size and flags in the order of the checks below;
    // first_click is compared with accept_first_mouse.
    bool centred, resizable, focus, transparent, decorations, on_top, all_ws, skip_taskbar, first_click;
  } rows[] = {{"main", 880, 620, true, true, true, false, true, false, false, false, true},
              {"banner", 640, 64, false, false, false, true, false, true, true, true, false},
              {"card", 520, 340, true, false, true, true, false, true, true, true, true},
              {"timer", 236, 64, false, false, false, true, false, true, true, true, true}};
  for (std::size_t i = 0; i < 4; ++i) {
    const WindowSpec& w = context.windows[i];
    const Row& r = rows[i];
    SCOPED_TRACE(r.label);
    EXPECT_EQ(w.label, r.label);
    EXPECT_EQ(w.page, "index.html");
    EXPECT_EQ(w.title, "Quellmark");
    EXPECT_EQ(w.size.width, r.w);
    EXPECT_EQ(w.size.height, r.h);
    EXPECT_EQ(w.centred, r.centred);
    EXPECT_EQ(w.resizable, r.resizable);
    EXPECT_EQ(w.focus, r.focus);
    EXPECT_EQ(w.transparent, r.transparent);
    EXPECT_EQ(w.decorations, r.decorations);
    // Each window's shadow follows its decorations.
    EXPECT_EQ(w.shadow, r.decorations);
    EXPECT_EQ(w.always_on_top, r.on_top);
    EXPECT_EQ(w.all_workspaces, r.all_ws);
    EXPECT_EQ(w.skip_taskbar, r.skip_taskbar);
    EXPECT_EQ(w.accept_first_mouse, r.first_click);
    // Every window starts hidden.
    EXPECT_FALSE(w.visible);
  }
  // The main window's minimum size is 640 by 480.
  ASSERT_TRUE(context.windows[0].min_size.has_value());
  EXPECT_EQ(context.windows[0].min_size->width, 640);
  EXPECT_EQ(context.windows[0].min_size->height, 480);
}

}  // namespace
}  // namespace quellmark
