// Ends a shell's run with `code` when it still runs after `limit` of real time, so that a
// page that never reports fails its test instead of hanging it. Going away (once the run is
// over) ends the wait at once: nothing is left behind to reach a shell that is gone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

#include "webview/shell.hpp"

namespace quellmark::testing {

class RunDeadline {
 public:
  RunDeadline(Shell& shell, std::chrono::seconds limit, int code)
      : waiter_([&shell, limit, code](std::stop_token stop) {
          std::mutex mu;
          std::condition_variable_any never;
          std::unique_lock lock(mu);
          never.wait_for(lock, stop, limit, [] { return false; });
          if (!stop.stop_requested()) shell.request_exit(code);
        }) {}

 private:
  std::jthread waiter_;
};

}  // namespace quellmark::testing
