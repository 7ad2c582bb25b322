#include "plan/blocks.hpp"

#include <date/tz.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>
#include <string>

#include "config/session_log.hpp"
#include "config/text.hpp"
#include "platform/clock.hpp"

namespace quellmark {

namespace {

// One part of a start text: an optional "+" and ASCII digits only, fitting in 32 bits.
// Deliberately not strtoul: that accepts a minus sign, inner blanks and wraps around.
std::optional<std::uint32_t> read_u32_part(std::string_view part) {
  if (!part.empty() && part.front() == '+') part.remove_prefix(1);
  if (part.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
  std::uint64_t sum = std::uint64_t{a} + b;
  return sum > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                         : static_cast<std::uint32_t>(sum);
}

std::optional<date::sys_seconds> local_to_instant(const date::time_zone* zone, date::local_seconds lt) {
  auto info = zone->get_info(lt);
  switch (info.result) {
    case date::local_info::unique:
    case date::local_info::ambiguous:
      // For an ambiguous time `first` holds the offset in force before the clock went
      // back, which gives the earlier of the two instants.
      return date::sys_seconds(lt.time_since_epoch() - info.first.offset);
    case date::local_info::nonexistent:
      break;
  }
  return std::nullopt;
}

}  // namespace

std::uint32_t parse_hhmm(std::string_view text) {
  std::string_view hours = text;
  std::optional<std::string_view> minutes;
  if (auto colon = text.find(':'); colon != std::string_view::npos) {
    hours = text.substr(0, colon);
    std::string_view rest = text.substr(colon + 1);
    minutes = rest.substr(0, rest.find(':'));
  }
  std::uint32_t result = 0;
  if (auto h = read_u32_part(trim(hours))) result += std::min<std::uint32_t>(*h, 23) * 60;
  if (minutes) {
    if (auto m = read_u32_part(trim(*minutes))) result += std::min<std::uint32_t>(*m, 59);
  }
  return result;
}

bool block_applies(const Block& block, const date::year_month_day& day) {
  const std::string key = date_key(day);
  if (std::find(block.skip.begin(), block.skip.end(), key) != block.skip.end()) return false;
  if (!block.days.empty() || !block.date.has_value()) {
    const unsigned weekday = weekday_number(day);
    return std::any_of(block.days.begin(), block.days.end(), [&](auto d) { return unsigned{d} == weekday; });
  }
  return *block.date == key;
}

std::vector<Block> blocks_for_day(const std::vector<Block>& blocks, const date::year_month_day& day) {
  std::vector<Block> out;
  for (const auto& b : blocks) {
    if (block_applies(b, day)) out.push_back(b);
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const Block& a, const Block& b) { return parse_hhmm(a.start) < parse_hhmm(b.start); });
  return out;
}

std::uint64_t minute_to_unix(const Clock& clock, std::uint32_t minute) {
  using namespace std::chrono;
  const auto now = floor<seconds>(clock.wall());
  const auto now_secs =
      now.time_since_epoch().count() < 0 ? 0 : std::uint64_t(now.time_since_epoch().count());
  try {
    const auto* zone = clock.zone();
    const auto today = local_today(clock);
    const auto day = date::local_days(today) + date::days(minute / 1440);
    const auto wall = day + hours((minute % 1440) / 60) + std::chrono::minutes((minute % 1440) % 60);
    auto instant = local_to_instant(zone, wall);
    if (!instant) instant = local_to_instant(zone, wall + hours(1));
    if (!instant) return now_secs;
    const auto secs = instant->time_since_epoch().count();
    return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
  } catch (...) {
    return now_secs;
  }
}

std::uint32_t minute_of_day(const Clock& clock) {
  using namespace std::chrono;
  try {
    const auto local = clock.zone()->to_local(floor<seconds>(clock.wall()));
    const auto since_midnight = local - floor<date::days>(local);
    return static_cast<std::uint32_t>(duration_cast<minutes>(since_midnight).count());
  } catch (...) {
    return 0;
  }
}

BlockWindow block_window(const Block& block, const Clock& clock) {
  const std::uint32_t s = parse_hhmm(block.start);
  return {minute_to_unix(clock, s), minute_to_unix(clock, saturating_add(s, block.minutes))};
}

bool block_running(const Block& block, const Clock& clock) {
  if (!block_applies(block, local_today(clock))) return false;
  const auto window = block_window(block, clock);
  const auto now = std::chrono::floor<std::chrono::seconds>(clock.wall()).time_since_epoch().count();
  const std::uint64_t now_secs = now < 0 ? 0 : static_cast<std::uint64_t>(now);
  return window.start <= now_secs && now_secs < window.end;
}

bool block_due_at(const Block& block, std::uint32_t minute) {
  const std::uint64_t s = parse_hhmm(block.start);
  return s <= minute && minute < s + block.minutes;
}

bool block_due_now(const Block& block, const Clock& clock) {
  return block_applies(block, local_today(clock)) && block_due_at(block, minute_of_day(clock));
}

}  // namespace quellmark
