// A temporary HOME for tests that touch the data folder: made fresh per test, removed after.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace quellmark::testing {

class TempHome : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (std::filesystem::temp_directory_path() / "quellmark-home-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    home_ = templ;
    if (const char* old = std::getenv("HOME")) old_home_ = old;
    ::setenv("HOME", home_.c_str(), 1);
  }
  void TearDown() override {
    if (old_home_)
      ::setenv("HOME", old_home_->c_str(), 1);
    else
      ::unsetenv("HOME");
    std::error_code ec;
    std::filesystem::permissions(home_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(home_, ec);
  }

  std::filesystem::path data() const { return home_ / "Library" / "Application Support" / "Quellmark"; }

  void put(const std::string& name, const std::string& bytes) const {
    std::filesystem::create_directories(data());
    std::ofstream(data() / name, std::ios::binary) << bytes;
  }
  std::string get(const std::string& name) const {
    std::ifstream in(data() / name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::filesystem::path home_;
  std::optional<std::string> old_home_;
};

}  // namespace quellmark::testing
