// Application bundles as the engine reads them: Info.plist entries and icon conversion.
#include <plist/plist.h>
#include <png.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/plist.hpp"
#include "platform/simulated_desktop.hpp"
#include "records/temp_home.hpp"

namespace quellmark {
namespace {

namespace fs = std::filesystem;

// Creates missing parent folders, then writes the bytes unchanged in binary mode.
void write_file(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// Wraps a body in the XML header and DOCTYPE that an XML property list file carries.
std::string xml_plist(const std::string& body) {
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">)" +
         body + "</plist>";
}

// file_stem removes only the last extension and ignores a trailing slash. A name that is only
// ".app" is kept whole. "/" and ".." give an empty stem.
TEST(BundlePath, FileStem) {
  const std::pair<const char*, const char*> cases[] = {
      {"/A/Foo.app", "Foo"},
      {"/A/Foo.app/", "Foo"},
      {"/A/.app", ".app"},
      {"/A/archive.tar.gz", "archive.tar"},
      {"/A/NoExtension", "NoExtension"},
      {"/", ""},
      {"/A/..", ""},
      {"Foo.app", "Foo"},
  };
  for (const auto& [path, stem] : cases) EXPECT_EQ(file_stem(path), stem) << path;
}

// Only string values are returned. A missing key, a value of another type, a root that is not a
// dictionary, an unreadable or empty file and a missing bundle all give nullopt.
TEST(InfoPlist, ReadsStringEntriesOnly) {
  testing::TempHome dir;
  const auto bundle = (dir.path() / "Steam.app").string();
  ASSERT_TRUE(write_info_plist(
      bundle, {{"LSApplicationCategoryType", "public.app-category.games"}, {"CFBundleIconFile", "AppIcon"}}));
  EXPECT_EQ(info_plist_string(bundle, "LSApplicationCategoryType"), "public.app-category.games");
  EXPECT_EQ(info_plist_string(bundle, "CFBundleIconFile"), "AppIcon");
  EXPECT_EQ(info_plist_string(bundle, "CFBundleName"), std::nullopt);

  struct Case {
    const char* name;
    std::string content;
  } cases[] = {
      {"value not a string", xml_plist("<dict><key>CFBundleIconFile</key><integer>3</integer></dict>")},
      {"root not a dictionary", xml_plist("<array><string>CFBundleIconFile</string></array>")},
      {"not a property list", "garbage\x01\x02"},
      {"empty file", ""},
  };
  for (const auto& c : cases) {
    // Each case overwrites the same Other.app/Contents/Info.plist, so no case can read an earlier
    // case's file.
    const auto other = dir.path() / "Other.app";
    write_file(other / "Contents" / "Info.plist", c.content);
    EXPECT_EQ(info_plist_string(other.string(), "CFBundleIconFile"), std::nullopt) << c.name;
  }
  EXPECT_EQ(info_plist_string((dir.path() / "Missing.app").string(), "CFBundleIconFile"), std::nullopt);
}

TEST(InfoPlist, ReadsBinaryPropertyLists) {
  testing::TempHome dir;
  plist_t dict = plist_new_dict();
  plist_dict_set_item(dict, "LSApplicationCategoryType", plist_new_string("public.app-category.music"));
  char* bin = nullptr;
  uint32_t len = 0;
  // plist_to_bin allocates the buffer, and it is released with std::free once the bytes are
  // written.
  plist_to_bin(dict, &bin, &len);
  plist_free(dict);
  ASSERT_NE(bin, nullptr);
  write_file(dir.path() / "Music.app" / "Contents" / "Info.plist", std::string(bin, len));
  std::free(bin);
  EXPECT_EQ(info_plist_string((dir.path() / "Music.app").string(), "LSApplicationCategoryType"),
            "public.app-category.music");
}

// Uses libpng's simplified API twice: the first call, with a null buffer, only reports the size
// needed, and the second writes into a buffer of that size. The pixel bytes are i × 7 wrapping
// modulo 256.
std::string png_bytes(unsigned w, unsigned h) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = w;
  img.height = h;
  img.format = PNG_FORMAT_RGBA;
  std::vector<unsigned char> pixels(std::size_t(w) * h * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(i * 7);
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&img, nullptr, &size, 0, pixels.data(), 0, nullptr);
  std::string out(size, '\0');
  png_image_write_to_memory(&img, out.data(), &size, 0, pixels.data(), 0, nullptr);
  out.resize(size);
  return out;
}

// Writes the most significant byte first; for example, 264 gives 00 00 01 08.
std::string be32(std::uint32_t v) {
  return {char(v >> 24), char((v >> 16) & 0xff), char((v >> 8) & 0xff), char(v & 0xff)};
}

// An icon container with one small and one large PNG entry.
std::string icns(const std::string& small, const std::string& large) {
  // Each entry is a four-character type, a big-endian length that includes its own 8-byte header,
  // and then the PNG. A 100-byte PNG therefore gets the length 108.
  std::string body = "ic07" + be32(8 + small.size()) + small + "ic09" + be32(8 + large.size()) + large;
  return "icns" + be32(8 + body.size()) + body;
}

// Returns {0, 0} when libpng cannot read the file, so a failed conversion cannot compare equal to
// a real size.
std::pair<unsigned, unsigned> png_size(const fs::path& p) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, p.c_str())) return {0, 0};
  std::pair<unsigned, unsigned> out{img.width, img.height};
  png_image_free(&img);
  return out;
}

// "-Z 96" caps the longer side at 96 and keeps the aspect ratio: the larger 300×150 entry becomes
// 96×48. Small.icns is a bare PNG, and at 64×40 it is already within the cap, so it is not
// resized.
TEST(SimulatedSips, ConvertsToAPngWithinTheSizeLimit) {
  testing::TempHome dir;
  write_file(dir.path() / "AppIcon.icns", icns(png_bytes(16, 16), png_bytes(300, 150)));
  write_file(dir.path() / "Small.icns", png_bytes(64, 40));
  write_file(dir.path() / "Broken.icns", "icns\0\0\0\x10garbage!");
  SimulatedDesktop sim;
  auto sips = [&](const char* source, const char* target) {
    return sim.run_tool("/usr/bin/sips", {"-s", "format", "png", "-Z", "96", (dir.path() / source).string(),
                                          "--out", (dir.path() / target).string()});
  };

  EXPECT_TRUE(sips("AppIcon.icns", "a.png").success());
  EXPECT_EQ(png_size(dir.path() / "a.png"), std::make_pair(96u, 48u));  // the largest image, scaled down
  EXPECT_TRUE(sips("Small.icns", "b.png").success());
  EXPECT_EQ(png_size(dir.path() / "b.png"), std::make_pair(64u, 40u));  // never scaled up

  // For a corrupt or missing source the tool still counts as started, but it exits nonzero and
  // leaves no output file.
  for (const char* bad : {"Broken.icns", "Missing.icns"}) {
    auto r = sips(bad, "c.png");
    EXPECT_TRUE(r.started);
    EXPECT_NE(r.exit_code, 0) << bad;
    EXPECT_FALSE(fs::exists(dir.path() / "c.png")) << bad;
  }
}

}  // namespace
}  // namespace quellmark
