// A fresh HOME for one test: the data folder lives under it, and it is removed afterwards.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>

#include "config/files.hpp"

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
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& path() const { return dir_; }

  // Writes a record file into the data folder (creating it), bytes as given.
  void put(const std::string& name, const std::string& bytes) const {
    std::filesystem::create_directories(data_dir());
    std::ofstream(data_file(name), std::ios::binary) << bytes;
  }
  // The bytes of a record file, or absent.
  std::optional<std::string> get(const std::string& name) const {
    std::ifstream in(data_file(name), std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::filesystem::path dir_;
  std::optional<std::string> old_;
};

}  // namespace quellmark::testing
