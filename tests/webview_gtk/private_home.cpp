#include "webview_gtk/private_home.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <system_error>

namespace quellmark::testing {
namespace {

std::filesystem::path g_home;

// Set up before the first test, before GTK or GLib looks for any of these folders (GLib reads
// them once and keeps them).
class PrivateHome : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string name = (std::filesystem::temp_directory_path() / "test_webview_gtk.XXXXXX").string();
    ASSERT_NE(::mkdtemp(name.data()), nullptr) << "cannot make a home in " << name;
    g_home = name;
    ::setenv("HOME", name.c_str(), 1);
    // Unset, these folders are the ones under HOME.
    for (const char* v : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
      ::unsetenv(v);
  }
  void TearDown() override {
    std::error_code ignored;
    if (!g_home.empty()) std::filesystem::remove_all(g_home, ignored);
  }
};

const auto* const kPrivateHome = ::testing::AddGlobalTestEnvironment(new PrivateHome);

}  // namespace

const std::filesystem::path& private_home() {
  return g_home;
}

}  // namespace quellmark::testing
