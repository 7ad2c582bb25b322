// A full disk for the length of a scope: no file of this process grows past `bytes`
// (RLIMIT_FSIZE), and the signal that a write beyond it raises is ignored, so the write is cut
// short or fails as on a full disk. The limit and the signal's handling are put back when the
// scope ends, before the test runner writes anything.
#pragma once

#include <signal.h>
#include <sys/resource.h>

#include <cstdint>

namespace quellmark::testing {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(std::uint64_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_limit_);
    old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_limit_;
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_limit_);
    ::signal(SIGXFSZ, old_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_limit_{};
  sighandler_t old_handler_ = SIG_DFL;
};

}  // namespace quellmark::testing
