// A fresh HOME for one test: the data folder lives under it, and it is removed afterwards.
// Used as a plain object (`TempHome home;`) here and in the benchmarks, and through the
// fixture of tests/config/temp_home.hpp.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>

namespace quellmark::testing {

class TempHome {
 public:
  TempHome() {
    if (const char* old = std::getenv("HOME")) old_ = old;
    std::string tmpl = (std::filesystem::temp_directory_path() / "quellmark-home-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) != nullptr) dir_ = tmpl;
    ::setenv("HOME", dir_.c_str(), 1);
  }
  ~TempHome() {
    if (old_)
      ::setenv("HOME", old_->c_str(), 1);
    else
      ::unsetenv("HOME");
    // A test may have left a folder read-only; removal needs it writable again.
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, ec);
    }
    std::filesystem::remove_all(dir_, ec);
  }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& path() const { return dir_; }
  // The data folder under this HOME (whatever HOME says meanwhile).
  std::filesystem::path data() const { return dir_ / "Library" / "Application Support" / "Quellmark"; }

  // Writes a record file into the data folder (creating it), bytes as given.
  void put(const std::string& name, const std::string& bytes) const {
    std::filesystem::create_directories(data());
    std::ofstream(data() / name, std::ios::binary) << bytes;
  }
  // The bytes of a record file, or absent.
  std::optional<std::string> get(const std::string& name) const {
    std::ifstream in(data() / name, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::filesystem::path dir_;
  std::optional<std::string> old_;
};

}  // namespace quellmark::testing
