// A clock whose wall time moves on by one second at every reading, as a real one may
// between two readings of one rule: a rule that reads the date and the minute apart sees
// them from different seconds, and a test at 23:59:59 catches it.
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/clock.hpp"
#include "platform/fake_clock.hpp"

namespace quellmark::testing {

class TickingClock final : public Clock {
 public:
  // The first reading is `first` (seconds since the epoch), in Berlin.
  explicit TickingClock(std::int64_t first) : inner_(first, "Europe/Berlin") {}
  std::chrono::system_clock::time_point wall() const override {
    const auto now = inner_.wall();
    inner_.advance(std::chrono::seconds(1));
    return now;
  }
  Instant uptime() const override { return inner_.uptime(); }
  const date::time_zone* zone() const override { return inner_.zone(); }
  void sleep_for(Duration d) override { inner_.advance(d); }

 private:
  mutable FakeClock inner_;
};

}  // namespace quellmark::testing
