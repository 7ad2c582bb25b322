// The restart after an update, as the running program does it: the old version (on the
// headless shell) installs the new one from a loopback manifest, leaves through the exit
// path, lets go of its single instance and becomes the new program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "app/base64.hpp"
#include "app/minisign.hpp"
#include "app/update.hpp"
#include "base/files.hpp"
#include "records/temp_home.hpp"
#include "update/update_server.hpp"

extern char** environ;

namespace quellmark {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

struct Outcome {
  int status = -1;
  std::vector<std::string> record;
};

Outcome run_old_version(const std::vector<std::string>& args, const fs::path& record) {
  std::vector<char*> argv;
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  Outcome r;
  if (::posix_spawn(&pid, args[0].c_str(), nullptr, nullptr, argv.data(), environ) != 0) return r;
  ::waitpid(pid, &r.status, 0);
  std::string text = read_file(record).value_or("");
  for (std::size_t at; (at = text.find('\n')) != std::string::npos; text.erase(0, at + 1))
    r.record.push_back(text.substr(0, at));
  return r;
}

// Bytes compared without printing them: a program's bytes would fill pages.
::testing::AssertionResult same_bytes(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  const auto differ = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
  return ::testing::AssertionFailure()
         << got.size() << " bytes where " << want.size() << " were expected, the first difference at byte "
         << (differ.first - got.begin());
}

class Restart : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.ok());
    data_ = home_.data();
    install_ = home_.path() / "bin" / "quellmark";
    record_ = home_.path() / "record.txt";
    fs::create_directories(install_.parent_path());
    ASSERT_TRUE(write_file_atomic(install_, "#!old\n", 0755).ok());
    // The newer version is the stand-in program, signed by the test's key.
    const auto keys = minisign::generate_key_pair(std::nullopt);
    const auto secret = *minisign::parse_secret_key(keys.secret_file, std::nullopt);
    package_ = *read_file(UPDATE_PROBE_NEW);
    nlohmann::json manifest = {
        {"version", "0.4.0"},
        {"platforms",
         {{update_platform(),
           {{"url", server_.url("/pkg")},
            {"signature", base64_encode(minisign::sign(secret, package_, version_field("0.4.0")))}}}}}};
    server_.put("/latest.json", manifest.dump());
    server_.put("/pkg", package_);
    args_ = {UPDATE_PROBE,
             data_.string(),
             record_.string(),
             install_.string(),
             server_.url("/latest.json"),
             base64_encode(keys.public_file),
             server_.ca_file()};
  }

  testing::TempHome home_;
  testing::UpdateServer server_{home_.path()};
  fs::path data_, install_, record_;
  std::string package_;
  std::vector<std::string> args_;
};

TEST_F(Restart, TheNewVersionStartsWithTheSameArgumentsAndFindsNoRunningInstance) {
  const Outcome r = run_old_version(args_, record_);
  ASSERT_TRUE(WIFEXITED(r.status)) << r.status;
  EXPECT_EQ(WEXITSTATUS(r.status), 0);
  std::string joined;
  for (std::size_t i = 1; i < args_.size(); ++i) joined += " " + args_[i];
  // The exit hook ran, the loop ended, and only then the new version started: the old
  // instance's socket was gone and the new program became the running instance.
  EXPECT_THAT(r.record, ElementsAre("exit hook ran", "loop ended with 0", "new version started:" + joined,
                                    "socket left: no", "instance: primary"));
  EXPECT_TRUE(same_bytes(read_file(install_).value_or(""), package_));
  EXPECT_EQ(server_.hits("/pkg"), 1);
}

TEST_F(Restart, AStartInProgressKeepsTheOldVersionRunning) {
  args_.push_back("session");
  const Outcome r = run_old_version(args_, record_);
  ASSERT_TRUE(WIFEXITED(r.status));
  EXPECT_THAT(r.record, ElementsAre("exit hook ran", "loop ended with 0", "old version ends"));
  EXPECT_TRUE(same_bytes(read_file(install_).value_or(""), package_));  // installed for the next start
}

}  // namespace
}  // namespace quellmark
