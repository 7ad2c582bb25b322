// Detached threads for the program's own long or one-off work.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

namespace quellmark {

// Starts `body` on a detached thread. Nothing it throws leaves the thread: an exception
// there would end the whole process, possibly with the user's desktop still changed. False
// when the system cannot make the thread.
bool spawn_detached(std::function<void()> body);

// Detached work that uses what its owner holds, counted while it runs, so that the owner can
// wait for it before letting go of that (a test's app before its temporary home and its clock).
class InFlight {
 public:
  // `spawn_detached` with the work counted until it returns.
  bool spawn(std::function<void()> body);
  // Returns once no work started here still runs.
  void wait_idle();

 private:
  std::mutex mu_;
  std::condition_variable idle_;
  int running_ = 0;
};

}  // namespace quellmark
