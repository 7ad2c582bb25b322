// The signing script signs an executable only as the version the executable carries: signed
// as a newer one, every client would install it, restart, find itself older than the
// manifest, and install it again at every launch.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/files.hpp"
#include "records/temp_home.hpp"
#include "update/signing_tools.hpp"
#include "webview/context.hpp"

namespace quellmark {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

TEST(SignRelease, SignsAnExecutableOnlyAsTheVersionItCarries) {
  testing::TempHome home;
  const fs::path dir = home.path() / "release";
  fs::create_directories(dir);
  const std::string d = dir.string();
  ASSERT_EQ(testing::sh(testing::sign_script() + " keygen '" + d + "/q.key' '" + d +
                        "/q.pub' --no-password >/dev/null"),
            0);
  const std::string mark(kVersionMark);
  const std::string own = build_context().version;
  const std::string elf = "\177ELF\0"s;

  struct Case {
    const char* name;
    std::string executable;  // its bytes; empty: this build's own executable, stripped
    std::string version;
    std::string refusal;  // empty: signed
  } cases[] = {
      {"this build's executable as its own version", "", own, ""},
      {"this build's executable as a newer version", "", "9.9.9",
       "quellmark is version " + own + ", not 9.9.9: a release is signed as its own version only. " +
           "The version is set on the project() line of CMakeLists.txt; change it there, rebuild, and sign "
           "again."},
      {"a pre-release as its release", elf + mark + "0.4.0-rc.1\0"s, "0.4.0",
       "is version 0.4.0-rc.1, not 0.4.0"},
      {"a file with no version", elf + "another program", "0.4.0", "names no version of its own"},
      {"a mark without a version", elf + mark + "\0"s, "0.4.0", "names no version of its own"},
      {"two versions", elf + mark + "0.4.0\0"s + mark + "0.3.0\0"s, "0.4.0",
       "names more than one version of its own"},
  };
  for (const Case& c : cases) {
    const fs::path file = dir / "quellmark";
    fs::remove(file);
    fs::remove(dir / "quellmark.minisig");
    if (c.executable.empty()) {
#ifdef QUELLMARK_EXECUTABLE
      // Stripped, as a release may be: the version is in the program's own data, not
      // only in its debugging sections.
      fs::copy_file(QUELLMARK_EXECUTABLE, file);
      ASSERT_EQ(testing::sh("strip '" + file.string() + "'"), 0);
#else
      continue;  // a build without the executable
#endif
    } else {
      ASSERT_TRUE(write_file_atomic(file, c.executable, 0755).ok());
    }
    const int status =
        testing::sh(testing::sign_script() + " sign '" + d + "/q.key' '" + file.string() + "' '" + c.version +
                    "' https://example.org/dl/q > '" + d + "/out' 2> '" + d + "/err'");
    const std::string err = read_file(dir / "err").value_or("");
    if (c.refusal.empty()) {
      EXPECT_EQ(status, 0) << c.name << ": " << err;
      EXPECT_NE(read_file(dir / "out").value_or("").find("\"version\": \"" + c.version + "\""),
                std::string::npos)
          << c.name;
      EXPECT_TRUE(fs::exists(dir / "quellmark.minisig")) << c.name;
    } else {
      EXPECT_EQ(status, 1) << c.name;
      EXPECT_NE(err.find(c.refusal), std::string::npos) << c.name << ": " << err;
      EXPECT_EQ(read_file(dir / "out").value_or("<none>"), "") << c.name;
      EXPECT_FALSE(fs::exists(dir / "quellmark.minisig")) << c.name;
    }
  }
}

}  // namespace
}  // namespace quellmark
