// The time seam: wall-clock seconds, the monotonic uptime clock and the local time zone.
//
// Everything that reads the time goes through a Clock&, so tests can move time by hand
// and run in a fixed zone with daylight-saving changes.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

namespace date {
class time_zone;
}

namespace quellmark {

// Float seconds to whole seconds without undefined casts: the fraction is dropped, NaN and
// negatives give 0, values beyond the unsigned 64-bit range give its largest value.
inline std::uint64_t whole_secs(double secs) {
  if (!(secs > 0.0)) return 0;  // NaN and everything <= 0
  constexpr double kTwoTo64 = 18446744073709551616.0;
  if (secs >= kTwoTo64) return UINT64_MAX;
  return static_cast<std::uint64_t>(secs);  // truncation toward zero
}

// An instant of the uptime clock. The representation is signed: an instant some
// minutes before "now" early after boot is a negative count, never a wrap-around.
// The clock stands still while the machine sleeps (CLOCK_MONOTONIC on Linux).
using Instant = std::chrono::steady_clock::time_point;
using Duration = std::chrono::steady_clock::duration;

class Clock {
 public:
  virtual ~Clock() = default;

  // Wall clock as a time point (sub-second precision kept).
  virtual std::chrono::system_clock::time_point wall() const = 0;
  // The uptime clock.
  virtual Instant uptime() const = 0;
  // The local time zone used for day keys, weekdays and block start times. Never null.
  virtual const date::time_zone* zone() const = 0;
  // Blocks the calling thread for `d` (a fake clock advances itself instead).
  virtual void sleep_for(Duration d) = 0;

  // Whole UNIX seconds of the wall clock (0 before the epoch).
  std::uint64_t now_secs() const;
  // The zone's IANA name ("Europe/Berlin"); "UTC" when the zone has no name.
  std::string zone_name() const;
};

// The process clock: system wall clock, CLOCK_MONOTONIC, and the zone of $TZ when set
// (and known to the tz database), else the system's zone, else UTC.
//
// The zone is the one in force at each call, not the one at start-up: a user who travels
// or changes the zone gets today's date in the new zone at once. Looking the zone up is
// costly, so it is done again only when $TZ or the target of the system's zone link
// changed (one readlink per call otherwise).
class SystemClock final : public Clock {
 public:
  SystemClock();
  // `localtime` is the system's zone link (/etc/localtime); tests point it elsewhere.
  explicit SystemClock(std::filesystem::path localtime);
  std::chrono::system_clock::time_point wall() const override;
  Instant uptime() const override;
  const date::time_zone* zone() const override;
  void sleep_for(Duration d) override;

 private:
  std::filesystem::path localtime_;
  mutable std::mutex mu_;
  mutable std::string seen_;  // what the zone was resolved from: $TZ and the link's target
  mutable const date::time_zone* zone_ = nullptr;
};

// Looks up an IANA zone; null when the database does not know it.
const date::time_zone* find_zone(const std::string& name) noexcept;

}  // namespace quellmark
