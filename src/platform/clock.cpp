#include "platform/clock.hpp"

#include <date/tz.h>

#include <cstdlib>
#include <thread>

namespace quellmark {

std::uint64_t Clock::now_secs() const {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(wall().time_since_epoch()).count();
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

double Clock::now_secs_f() const {
  return std::chrono::duration<double>(wall().time_since_epoch()).count();
}

std::string Clock::zone_name() const {
  const auto* z = zone();
  if (z == nullptr || z->name().empty()) return "UTC";
  return z->name();
}

const date::time_zone* find_zone(const std::string& name) noexcept {
  try {
    return date::locate_zone(name);
  } catch (...) {
    return nullptr;
  }
}

namespace {

const date::time_zone* process_zone() {
  if (const char* tz = std::getenv("TZ"); tz != nullptr && *tz != '\0') {
    std::string name = tz[0] == ':' ? tz + 1 : tz;
    if (const auto* z = find_zone(name)) return z;
  }
  try {
    return date::current_zone();
  } catch (...) {
  }
  if (const auto* z = find_zone("UTC")) return z;
  return find_zone("Etc/UTC");
}

}  // namespace

SystemClock::SystemClock() : zone_(process_zone()) {}

std::chrono::system_clock::time_point SystemClock::wall() const { return std::chrono::system_clock::now(); }

Instant SystemClock::uptime() const { return std::chrono::steady_clock::now(); }

void SystemClock::sleep_for(Duration d) { std::this_thread::sleep_for(d); }

FakeClock::FakeClock(std::int64_t wall_secs, const char* zone)
    : wall_(std::chrono::system_clock::time_point(std::chrono::seconds(wall_secs))),
      uptime_(Instant(std::chrono::seconds(10'000))),
      zone_(find_zone(zone)) {
  if (zone_.load() == nullptr) zone_ = find_zone("UTC");
}

std::chrono::system_clock::time_point FakeClock::wall() const {
  std::lock_guard lock(mu_);
  return wall_;
}

Instant FakeClock::uptime() const {
  std::lock_guard lock(mu_);
  return uptime_;
}

void FakeClock::advance(Duration d) {
  std::lock_guard lock(mu_);
  wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
  uptime_ += d;
}

void FakeClock::advance_secs(double secs) {
  advance(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(secs)));
}

void FakeClock::sleep_machine(Duration d) {
  std::lock_guard lock(mu_);
  wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
}

void FakeClock::set_wall_secs(std::int64_t secs) {
  std::lock_guard lock(mu_);
  wall_ = std::chrono::system_clock::time_point(std::chrono::seconds(secs));
}

void FakeClock::set_uptime(Instant t) {
  std::lock_guard lock(mu_);
  uptime_ = t;
}

void FakeClock::set_zone(const char* name) {
  if (const auto* z = find_zone(name)) zone_ = z;
}

}  // namespace quellmark
