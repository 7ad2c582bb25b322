#include "base/threads.hpp"

#include <system_error>
#include <thread>

namespace quellmark {

bool spawn_detached(std::function<void()> body) {
  try {
    std::thread([body = std::move(body)] {
      try {
        body();
      } catch (...) {
      }
    }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace quellmark
