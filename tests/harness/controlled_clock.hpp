// A clock that only moves when told to, and whose sleepers wake when it passes their time.
//
// FakeClock advances itself when a thread sleeps, which is right for a single test thread
// but not for timers racing each other (the banner's hide timers, the watch loop). Here a
// sleeping thread waits until `advance` moves the uptime past its deadline; `advance` steps
// from deadline to deadline and waits, at each step, until the threads it woke have either
// gone back to sleep or ended, so that what "falls due" has run before it returns.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>

#include "platform/clock.hpp"

namespace quellmark::testing {

class ControlledClock final : public Clock {
 public:
  explicit ControlledClock(std::int64_t wall_secs = 1'750'000'000, const char* zone = "Europe/Berlin")
      : wall_(std::chrono::system_clock::time_point(std::chrono::seconds(wall_secs))),
        uptime_(Instant(std::chrono::seconds(10'000))),
        zone_(find_zone(zone)) {}
  ControlledClock(std::chrono::system_clock::time_point wall, const date::time_zone* zone)
      : wall_(wall), uptime_(Instant(std::chrono::seconds(10'000))), zone_(zone) {}

  std::chrono::system_clock::time_point wall() const override {
    std::lock_guard lock(mu_);
    return wall_;
  }
  Instant uptime() const override {
    std::lock_guard lock(mu_);
    return uptime_;
  }
  const date::time_zone* zone() const override { return zone_; }

  void sleep_for(Duration d) override {
    std::unique_lock lock(mu_);
    Awake& me = awake_marker();
    if (me.clock == this) {
      me.clock = nullptr;
      --awake_;
    }
    const Instant deadline = uptime_ + d;
    auto it = deadlines_.insert(deadline);
    changed_.notify_all();
    changed_.wait(lock, [&] { return uptime_ >= deadline; });
    deadlines_.erase(it);
    ++ended_sleeps_;
    ++awake_;
    me.clock = this;
    changed_.notify_all();
  }

  // Moves wall time and uptime forward by `d`, waking sleepers in deadline order.
  void advance(Duration d) {
    advance(d, [] {});
  }
  // The same, running `between` (without the lock) after each step once the sleepers it woke
  // have settled: there a program lets its other threads (a main loop) take their turn, as
  // real time passes for every thread at once and not only for those asleep on this clock.
  template <class Between>
  void advance(Duration d, Between between) {
    std::unique_lock lock(mu_);
    const Instant target = uptime_ + d;
    for (;;) {
      Instant next = target;
      if (!deadlines_.empty() && *deadlines_.begin() < next) next = *deadlines_.begin();
      if (next > uptime_) {
        wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(next - uptime_);
        uptime_ = next;
      }
      changed_.notify_all();
      settle_locked(lock);
      lock.unlock();
      between();
      lock.lock();
      if (uptime_ >= target) return;
    }
  }
  void advance_secs(double secs) {
    advance(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(secs)));
  }

  // The machine slept: wall time moves, uptime stands still.
  void sleep_machine(Duration d) {
    std::lock_guard lock(mu_);
    wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
  }
  void set_wall_secs(std::int64_t secs) {
    std::lock_guard lock(mu_);
    wall_ = std::chrono::system_clock::time_point(std::chrono::seconds(secs));
  }

  // Waits until every woken sleeper has slept again or ended.
  void settle() {
    std::unique_lock lock(mu_);
    settle_locked(lock);
  }

  // Waits (a while of real time at most) until `n` threads sleep on this clock: a timer
  // thread just started must be asleep before time moves, or it would sleep from later.
  bool wait_for_sleepers(std::size_t n) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return deadlines_.size() >= n; });
  }

  // Waits (a while of real time at most) until a thread sleeps until exactly `d` from now:
  // the timer just started for something that lasts `d`, whatever other timers do meanwhile.
  bool wait_for_sleeper_in(Duration d) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return deadlines_.contains(uptime_ + d); });
  }

  // Before the clock goes away: moves it on until `sleeps` sleeps in all have ended (those of
  // threads that were started but have not gone to sleep yet included) and every woken thread
  // has ended or sleeps again. A thread still waiting here when the clock is destroyed would
  // wait on freed memory.
  void run_out(std::size_t sleeps) {
    for (int round = 0; round < 100; ++round) {
      advance(std::chrono::hours(24 * 365));
      std::unique_lock lock(mu_);
      if (ended_sleeps_ >= sleeps && awake_ == 0 && deadlines_.empty()) return;
      changed_.wait_for(lock, std::chrono::milliseconds(50), [&] { return !deadlines_.empty(); });
    }
  }

  // A thread about to be started (call on the starting thread) counts as awake on this clock
  // from now, as if this clock had woken it: an `advance` made before its first sleep waits
  // for that sleep, instead of moving on without it. The thread calls `adopt_thread` first
  // thing; `cancel_thread` undoes the count when it could not be started.
  void expect_thread() {
    std::lock_guard lock(mu_);
    ++awake_;
  }
  void adopt_thread() {
    std::lock_guard lock(mu_);
    awake_marker().clock = this;
  }
  void cancel_thread() { thread_done(); }

  std::size_t sleepers() const {
    std::lock_guard lock(mu_);
    return deadlines_.size();
  }

  // From now on `advance` waits for every thread it woke however long that takes, where a
  // program's main loop runs on a thread of its own, so that whatever a woken thread waits
  // for comes. By default it gives up after a while of real time, for tests whose main loop
  // only runs between the steps; a loaded machine can take that long, and the clock then
  // moves on without the thread (a watch step then comes late and credits less).
  void wait_for_woken_threads() {
    std::lock_guard lock(mu_);
    wait_for_woken_ = true;
  }

 private:
  // Marks a thread that woke from this clock and has not slept again; its end (thread exit)
  // counts as done.
  struct Awake {
    ControlledClock* clock = nullptr;
    ~Awake() {
      if (clock) clock->thread_done();
    }
  };
  static Awake& awake_marker() {
    thread_local Awake marker;
    return marker;
  }
  void thread_done() {
    std::lock_guard lock(mu_);
    --awake_;
    changed_.notify_all();
  }
  void settle_locked(std::unique_lock<std::mutex>& lock) {
    // A thread that wakes and then waits for something outside this clock for long would
    // hold `advance` up for good: give up after a while of real time.
    const auto settled = [&] { return awake_ == 0 && (deadlines_.empty() || *deadlines_.begin() > uptime_); };
    if (wait_for_woken_) {
      changed_.wait(lock, settled);
    } else {
      changed_.wait_for(lock, std::chrono::seconds(5), settled);
    }
  }

  mutable std::mutex mu_;
  std::condition_variable changed_;
  std::chrono::system_clock::time_point wall_;
  Instant uptime_;
  const date::time_zone* zone_;
  std::multiset<Instant> deadlines_;
  int awake_ = 0;
  std::size_t ended_sleeps_ = 0;
  bool wait_for_woken_ = false;
};

}  // namespace quellmark::testing
