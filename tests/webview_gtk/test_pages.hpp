// Small pages for tests on the real web views: files given as plain text are compressed as the
// build embeds the product's page, and handed to the shell as its embedded files.
#pragma once

#include <brotli/encode.h>

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "webview/embedded_files.hpp"

namespace quellmark::testing {

class TestPages {
 public:
  // (request path, text) pairs, e.g. {"/index.html", "<!doctype html>..."}.
  explicit TestPages(std::vector<std::pair<std::string, std::string>> files) {
    for (auto& [path, text] : files) {
      std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
      std::size_t size = out.size();
      BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                            reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
      out.resize(size);
      store_.push_back(Stored{std::move(path), std::move(out), text.size()});
    }
    for (const Stored& s : store_)
      files_.push_back({s.path.c_str(), s.bytes.data(), s.bytes.size(), s.plain});
  }
  TestPages(const TestPages&) = delete;
  TestPages& operator=(const TestPages&) = delete;

  // Valid while this object lives.
  std::span<const EmbeddedFile> files() const { return files_; }

 private:
  struct Stored {
    std::string path;
    std::vector<std::uint8_t> bytes;
    std::size_t plain;
  };
  std::vector<Stored> store_;
  std::vector<EmbeddedFile> files_;
};

}  // namespace quellmark::testing
