/*
 * Tests how an app bundle's icon becomes a PNG data URL. icon_file_name and icon_cache_name turn
 * the plist icon entry and the bundle path into file names. app_icon reads the bundle's
 * CFBundleIconFile, converts that icon with sips through RecordingProcesses, keeps the result in
 * the data folder's icons folder, and answers later calls from that cache. The fixture's fake
 * converter writes size_ bytes and returns exit_code_, so each test sets those two fields before
 * calling app_icon.
 */
#include "app/icons.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/plist.hpp"
#include "platform/processes.hpp"
#include "records/temp_home.hpp"

namespace quellmark {
namespace {

namespace fs = std::filesystem;

// Only an exact lower-case ".icns" ending is kept as it is. Any slash or ".." in the name gives
// nullopt, so the name cannot leave the bundle's Resources folder.
TEST(IconNames, IconFileNameAndCacheName) {
  struct Case {
    const char* value;
    std::optional<std::string> file;
  };
  for (const Case& c : {Case{"AppIcon", "AppIcon.icns"}, Case{"AppIcon.icns", "AppIcon.icns"},
                        Case{"AppIcon.ICNS", "AppIcon.ICNS.icns"}, Case{"../../etc/passwd", std::nullopt},
                        Case{"sub/AppIcon", std::nullopt}, Case{"..", std::nullopt}}) {
    EXPECT_EQ(icon_file_name(c.value), c.file) << c.value;
  }
  // Every character that is not a letter or digit becomes "_", and ".png" is added. Different
  // paths can therefore share one cache file.
  EXPECT_EQ(icon_cache_name("/Applications/Safari.app"), "_Applications_Safari_app.png");
  EXPECT_EQ(icon_cache_name("/A/My App.app"), "_A_My_App_app.png");
  EXPECT_EQ(icon_cache_name("/A/My-App.app"), "_A_My_App_app.png");  // the two share one file
  EXPECT_EQ(icon_cache_name("/A/Café.app"), "_A_Caf__app.png");    // "é" is one character, one "_"
}

// A bundle on disk and a converter that writes `size` bytes to its --out file.
class AppIcon : public ::testing::Test {
 protected:
  void SetUp() override {
    // It writes the output only when there are exactly eight arguments, the last being the --out
    // path. It reads size_ and exit_code_ when it is called, not when it is registered.
    processes_.on("/usr/bin/sips", [this](const std::vector<std::string>& args) {
      ProcessResult r;
      r.started = true;
      r.exited_normally = true;
      r.exit_code = exit_code_;
      if (args.size() == 8) std::ofstream(args[7], std::ios::binary) << std::string(size_, 'p');
      return r;
    });
  }
  std::string bundle(const std::string& name, const std::string& icon = "AppIcon") {
    std::string path = (home_.path() / "Apps" / name).string();
    write_info_plist(path, {{"CFBundleIconFile", icon}});
    return path;
  }
  fs::path cache(const std::string& bundle_path) const {
    return home_.data() / "icons" / icon_cache_name(bundle_path);
  }
  // Counts every process call recorded so far, which here are converter runs.
  std::size_t conversions() const { return processes_.calls().size(); }

  testing::TempHome home_;
  RecordingProcesses processes_;
  std::size_t size_ = 3000;
  int exit_code_ = 0;
};

TEST_F(AppIcon, ConvertsOnceWithTheToolsArgumentsAndAnswersADataUrl) {
  const std::string path = bundle("Safari.app");
  // 2001 is one byte above the limit tested below, and a multiple of three, so the Base64 has no
  // padding.
  size_ = 2001;
  auto icon = app_icon(processes_, path);
  ASSERT_TRUE(icon);
  // Base64 of 2001 "p": 667 groups of "cHBw".
  std::string b64;
  for (int i = 0; i < 667; ++i) b64 += "cHBw";
  EXPECT_EQ(*icon, "data:image/png;base64," + b64);

  ASSERT_EQ(conversions(), 1u);
  const auto call = processes_.calls()[0];
  ASSERT_EQ(call.args.size(), 8u);
  EXPECT_EQ(std::vector<std::string>(call.args.begin(), call.args.begin() + 7),
            (std::vector<std::string>{"-s", "format", "png", "-Z", "96",
                                      path + "/Contents/Resources/AppIcon.icns", "--out"}));
  EXPECT_EQ(fs::path(call.args[7]).parent_path(), home_.data() / "icons");
  EXPECT_EQ(call.time_limit, kIconConvertLimit);
  // Only the cache file stays in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(home_.data() / "icons"), fs::directory_iterator()), 1);

  // Later calls read the cache; a deleted cache file is converted again.
  EXPECT_EQ(app_icon(processes_, path), icon);
  EXPECT_EQ(conversions(), 1u);
  fs::remove(cache(path));
  EXPECT_EQ(app_icon(processes_, path), icon);
  EXPECT_EQ(conversions(), 2u);
}

TEST_F(AppIcon, TwoThousandBytesOrLessIsNoIconForGood) {
  const std::string path = bundle("Tiny.app");
  // A file of exactly 2000 bytes is still cached. That cached file makes later calls answer
  // nullopt even when the converter would now write 5000 bytes.
  size_ = 2000;
  EXPECT_EQ(app_icon(processes_, path), std::nullopt);
  EXPECT_EQ(fs::file_size(cache(path)), 2000u);
  size_ = 5000;
  EXPECT_EQ(app_icon(processes_, path), std::nullopt);  // the cached file answers
  EXPECT_EQ(conversions(), 1u);
}

TEST_F(AppIcon, PathsDifferingOnlyInPunctuationShareTheFirstIcon) {
  // "My App.app" and "My-App.app" map to the same cache file. The second call therefore reads the
  // first bundle's 2500-byte icon instead of converting.
  size_ = 2500;
  auto first = app_icon(processes_, bundle("My App.app"));
  size_ = 4000;
  EXPECT_EQ(app_icon(processes_, bundle("My-App.app")), first);
  EXPECT_EQ(conversions(), 1u);
}

TEST_F(AppIcon, FailuresAnswerNullAndCacheNothing) {
  // A failed conversion leaves no cache file, even when it wrote one.
  const std::string path = bundle("Broken.app");
  // The converter still writes its output file, but a nonzero exit means that file is not kept.
  exit_code_ = 1;
  EXPECT_EQ(app_icon(processes_, path), std::nullopt);
  EXPECT_FALSE(fs::exists(cache(path)));
  EXPECT_EQ(std::distance(fs::directory_iterator(home_.data() / "icons"), fs::directory_iterator()), 0);
  exit_code_ = 0;
  EXPECT_TRUE(app_icon(processes_, path));

  // No bundle, no icon entry, an icon name leading elsewhere: no child process at all.
  processes_.clear();
  const std::string no_entry = (home_.path() / "Apps" / "Plain.app").string();
  write_info_plist(no_entry, {{"CFBundleName", "Plain"}});
  for (const std::string& p : {(home_.path() / "Apps" / "Missing.app").string(), home_.path().string(), no_entry,
                               bundle("Sneaky.app", "../../../../etc/shadow"), std::string("/Apps/A\0B.app", 13)}) {
    EXPECT_EQ(app_icon(processes_, p), std::nullopt) << p;
  }
  EXPECT_EQ(conversions(), 0u);
}

}  // namespace
}  // namespace quellmark
