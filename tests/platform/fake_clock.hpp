// A clock for tests. Starts at the given wall time with uptime at 10,000 s; nothing moves
// unless the test moves it. `sleep_for` advances both clocks by the requested amount
// and returns at once. Thread-safe.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "platform/clock.hpp"

namespace quellmark {

class FakeClock final : public Clock {
 public:
  explicit FakeClock(std::int64_t wall_secs = 1'750'000'000, const char* zone = "Europe/Berlin")
      : wall_(std::chrono::system_clock::time_point(std::chrono::seconds(wall_secs))),
        uptime_(Instant(std::chrono::seconds(10'000))),
        zone_(find_zone(zone)) {
    if (zone_.load() == nullptr) zone_ = find_zone("UTC");
  }

  std::chrono::system_clock::time_point wall() const override {
    std::lock_guard lock(mu_);
    return wall_;
  }
  Instant uptime() const override {
    std::lock_guard lock(mu_);
    return uptime_;
  }
  const date::time_zone* zone() const override { return zone_.load(); }
  void sleep_for(Duration d) override { advance(d); }

  // Moves wall time and uptime together (time passing while awake).
  void advance(Duration d) {
    std::lock_guard lock(mu_);
    wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
    uptime_ += d;
  }
  void advance_secs(double secs) {
    advance(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(secs)));
  }
  // Moves wall time only (the machine slept: uptime stood still).
  void sleep_machine(Duration d) {
    std::lock_guard lock(mu_);
    wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
  }
  void set_wall_secs(std::int64_t secs) {
    std::lock_guard lock(mu_);
    wall_ = std::chrono::system_clock::time_point(std::chrono::seconds(secs));
  }
  void set_uptime(Instant t) {
    std::lock_guard lock(mu_);
    uptime_ = t;
  }
  void set_zone(const char* name) {
    if (const auto* z = find_zone(name)) zone_ = z;
  }

 private:
  mutable std::mutex mu_;
  std::chrono::system_clock::time_point wall_;
  Instant uptime_;
  std::atomic<const date::time_zone*> zone_;
};

}  // namespace quellmark
