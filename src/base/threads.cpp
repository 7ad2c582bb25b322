/*
 * Runs work on detached threads that swallow every exception; InFlight counts such work so its
 * owner can block until all of it has returned.
 */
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

bool InFlight::spawn(std::function<void()> body) {
  {
    std::lock_guard lock(mu_);
    // Counted before the thread exists, so wait_idle cannot return between spawn and start; done()
    // undoes it when no thread is made.
    ++running_;
  }
  auto done = [this] {
    {
      std::lock_guard lock(mu_);
      --running_;
    }
    idle_.notify_all();
  };
  const bool made = spawn_detached([body = std::move(body), done] {
    try {
      body();
    } catch (...) {
    }
    done();
  });
  if (!made) done();
  return made;
}

void InFlight::wait_idle() {
  std::unique_lock lock(mu_);
  idle_.wait(lock, [this] { return running_ == 0; });
}

}  // namespace quellmark
