#include "platform/clock.hpp"

#include <date/tz.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <thread>

namespace quellmark {

std::uint64_t Clock::now_secs() const {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(wall().time_since_epoch()).count();
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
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

// The zone named by a link into the zone database (".../zoneinfo/Europe/Berlin").
const date::time_zone* zone_of_link(const std::string& target) {
  static constexpr std::string_view kDir = "zoneinfo/";
  const auto at = target.rfind(kDir);
  if (at == std::string::npos) return nullptr;
  return find_zone(target.substr(at + kDir.size()));
}

// What decides the zone right now: $TZ (set or not) and the zone link's target, or, when
// the link is a plain file, its identity and age. Equal texts give the same zone.
std::string zone_source(const std::filesystem::path& localtime, std::string& link_target) {
  std::string seen;
  if (const char* tz = std::getenv("TZ"); tz != nullptr) {
    seen = "TZ=";
    seen += tz;
  }
  seen += '\0';
  char buf[4096];
  const ssize_t n = ::readlink(localtime.c_str(), buf, sizeof buf);
  if (n > 0 && static_cast<std::size_t>(n) < sizeof buf) {
    link_target.assign(buf, static_cast<std::size_t>(n));
    seen += "link=" + link_target;
  } else {
    link_target.clear();
    struct stat st {};
    if (::stat(localtime.c_str(), &st) == 0) {
      seen += "file=" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
              std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    }
  }
  return seen;
}

const date::time_zone* resolve_zone(const std::string& link_target) {
  if (const char* tz = std::getenv("TZ"); tz != nullptr && *tz != '\0') {
    std::string name = tz[0] == ':' ? tz + 1 : tz;
    if (const auto* z = find_zone(name)) return z;
    if (const auto* z = zone_of_link(name)) return z;  // TZ=:/usr/share/zoneinfo/Asia/Tokyo
  }
  if (const auto* z = zone_of_link(link_target)) return z;
  try {
    return date::current_zone();
  } catch (...) {
  }
  if (const auto* z = find_zone("UTC")) return z;
  return find_zone("Etc/UTC");
}

}  // namespace

SystemClock::SystemClock() : SystemClock("/etc/localtime") {}

SystemClock::SystemClock(std::filesystem::path localtime) : localtime_(std::move(localtime)) {
  (void)zone();
}

const date::time_zone* SystemClock::zone() const {
  std::string target;
  std::string seen = zone_source(localtime_, target);
  std::lock_guard lock(mu_);
  if (zone_ == nullptr || seen != seen_) {
    // A zone the database does not know keeps the last good one.
    if (const auto* z = resolve_zone(target)) zone_ = z;
    seen_ = std::move(seen);
  }
  return zone_;
}

std::chrono::system_clock::time_point SystemClock::wall() const {
  return std::chrono::system_clock::now();
}

Instant SystemClock::uptime() const {
  return std::chrono::steady_clock::now();
}

void SystemClock::sleep_for(Duration d) {
  std::this_thread::sleep_for(d);
}

}  // namespace quellmark
