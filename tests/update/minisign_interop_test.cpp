// Our signatures against Debian's minisign tool, both ways.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "app/base64.hpp"
#include "app/minisign.hpp"
#include "base/files.hpp"
#include "records/temp_home.hpp"
#include "update/signing_tools.hpp"
#include "webview/context.hpp"

namespace quellmark {
namespace {

namespace fs = std::filesystem;

using testing::sh;

class Interop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sh("command -v minisign >/dev/null"), 0) << "minisign is missing: run scripts/install-deps";
    dir_ = home_.path().string();
    file_ = dir_ + "/quellmark";
    std::ofstream(file_, std::ios::binary)
        << std::string(
               "\x7f"
               "ELF release bytes\n",
               19)
        << std::string(5000, 'r') << kVersionMark << "0.4.0";  // the version it is signed as
    bytes_ = *read_file(file_);
  }
  minisign::PublicKey key(const std::string& path) const {
    return *minisign::parse_public_key(*read_file(path));
  }
  std::string sig() const { return *read_file(file_ + ".minisig"); }
  std::string script() const { return testing::sign_script(); }

  testing::TempHome home_;
  std::string dir_, file_, bytes_;
};

TEST_F(Interop, MinisignsHashedSignaturesVerifyExactlyWithTheirKeyAndLegacyOnesNever) {
  ASSERT_EQ(sh("cd '" + dir_ + "' && minisign -G -W -p mine.pub -s mine.key >/dev/null"), 0);
  ASSERT_EQ(sh("cd '" + dir_ + "' && minisign -S -s mine.key -m quellmark -t 'release 0.4.0' >/dev/null"), 0);
  auto ok = minisign::verify(key(dir_ + "/mine.pub"), sig(), bytes_);
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(*ok, "release 0.4.0");

  // Another key (ours) refuses it; so does the matching key for other bytes.
  EXPECT_FALSE(minisign::verify(minisign::generate_key_pair(std::nullopt).public_key, sig(), bytes_));
  EXPECT_FALSE(minisign::verify(key(dir_ + "/mine.pub"), sig(), bytes_ + "x"));

  // An edited trusted comment: refused by the tool and by us.
  std::string edited = sig();
  edited.replace(edited.find("release 0.4.0"), 13, "release 9.9.9");
  ASSERT_TRUE(write_file_atomic(file_ + ".minisig", edited).ok());
  EXPECT_NE(sh("cd '" + dir_ + "' && minisign -Vq -p mine.pub -m quellmark 2>/dev/null"), 0);
  EXPECT_FALSE(minisign::verify(key(dir_ + "/mine.pub"), edited, bytes_));

  // The legacy form (the file itself signed) verifies in the tool but not here.
  ASSERT_EQ(sh("cd '" + dir_ + "' && minisign -S -l -s mine.key -m quellmark >/dev/null"), 0);
  ASSERT_EQ(sh("cd '" + dir_ + "' && minisign -Vq -p mine.pub -m quellmark"), 0);
  EXPECT_FALSE(minisign::verify(key(dir_ + "/mine.pub"), sig(), bytes_));
}

TEST_F(Interop, TheSigningScriptsSignaturesVerifyInMinisign) {
  // Without a password, and with one given on standard input.
  ASSERT_EQ(sh(script() + " keygen '" + dir_ + "/open.key' '" + dir_ + "/open.pub' --no-password > '" + dir_ +
               "/open.setting'"),
            0);
  ASSERT_EQ(sh(script() + " sign '" + dir_ + "/open.key' '" + file_ + "' 0.4.0 https://example.org/q > '" +
               dir_ + "/latest.json'"),
            0);
  EXPECT_EQ(sh("cd '" + dir_ + "' && minisign -Vq -p open.pub -m quellmark"), 0);

  // The manifest carries the .minisig file, and the key setting the public key file.
  auto manifest = nlohmann::json::parse(*read_file(dir_ + "/latest.json"));
  EXPECT_EQ(manifest["version"], "0.4.0");
  const auto& entry = manifest["platforms"].begin().value();
  EXPECT_EQ(entry["url"], "https://example.org/q");
  EXPECT_EQ(base64_decode(entry["signature"].get<std::string>()), sig());
  std::string setting = *read_file(dir_ + "/open.setting");
  setting.pop_back();
  EXPECT_EQ(base64_decode(setting), *read_file(dir_ + "/open.pub"));
  EXPECT_EQ(fs::status(dir_ + "/open.key").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  ASSERT_EQ(sh("echo 'a long pass phrase' | " + script() + " keygen '" + dir_ + "/locked.key' '" + dir_ +
               "/locked.pub' >/dev/null"),
            0);
  EXPECT_NE(sh("echo 'wrong' | " + script() + " sign '" + dir_ + "/locked.key' '" + file_ +
               "' 0.4.0 https://example.org/q >/dev/null 2>&1"),
            0);
  ASSERT_EQ(sh("echo 'a long pass phrase' | " + script() + " sign '" + dir_ + "/locked.key' '" + file_ +
               "' 0.4.0 https://example.org/q >/dev/null"),
            0);
  EXPECT_EQ(sh("cd '" + dir_ + "' && minisign -Vq -p locked.pub -m quellmark"), 0);
  // The tool itself opens our encrypted key with the same pass phrase.
  EXPECT_EQ(sh("cd '" + dir_ +
               "' && echo 'a long pass phrase' | minisign -S -s locked.key -m quellmark >/dev/null 2>&1"),
            0);
  EXPECT_TRUE(minisign::verify(key(dir_ + "/locked.pub"), sig(), bytes_));
}

}  // namespace
}  // namespace quellmark
