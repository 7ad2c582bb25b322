/*
 * Runs posted tasks on a fixed set of worker threads that share one queue under one mutex. Workers
 * count running tasks so that wait_idle can block until the queue is empty and nothing runs. The
 * destructor lets the workers drain the queue before joining them.
 */
#include "webview/thread_pool.hpp"

namespace quellmark {

ThreadPool::ThreadPool(std::size_t threads) {
  // Zero becomes one, so posted tasks still run.
  if (threads == 0) threads = 1;
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

void ThreadPool::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void ThreadPool::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return queue_.empty() && running_ == 0; });
}

void ThreadPool::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // Reached only when stopping with an empty queue, so tasks queued before destruction still
      // run.
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
      ++running_;
    }
    // Exceptions are swallowed so that running_ is still decremented and wait_idle cannot hang.
    try {
      task();
    } catch (...) {
    }
    {
      std::lock_guard lock(mutex_);
      --running_;
      if (queue_.empty() && running_ == 0) idle_.notify_all();
    }
  }
}

}  // namespace quellmark
