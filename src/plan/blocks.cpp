/*
 * Turns the day plan's text fields into timing answers: start texts become minutes of the day,
 * blocks are picked per date, and start minutes become UNIX instants in the clock's zone. Each
 * public entry reads the clock once into a Moment, and every helper takes date, minute and
 * instants from that one reading. Wall times go through local_to_instant, which settles
 * clock-change gaps and overlaps.
 */
#include "plan/blocks.hpp"

#include <date/tz.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>
#include <string>

#include "base/numbers.hpp"
#include "base/text.hpp"
#include "config/session_log.hpp"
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
    // Checked after every digit, so the value stays below 2^32 before each multiply and the 64-bit
    // arithmetic cannot wrap; "4294967296" is refused here.
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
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
      // A wall time inside a forward clock change has no instant; the caller decides what replaces
      // it.
      break;
  }
  return std::nullopt;
}

// The clock read once: the zone and the current whole second.
struct Moment {
  const date::time_zone* zone;
  std::int64_t secs;

  static Moment of(const Clock& clock) {
    return {clock.zone(), std::chrono::floor<std::chrono::seconds>(clock.wall()).time_since_epoch().count()};
  }
  date::year_month_day today() const { return local_date_or_epoch(zone, secs); }
  // The local minute of the day, 0..1439.
  std::uint32_t minute() const {
    // Any exception from the zone conversion gives minute 0 instead of reaching the caller.
    try {
      const auto local = zone->to_local(date::sys_seconds(std::chrono::seconds(secs)));
      const auto since_midnight = local - std::chrono::floor<date::days>(local);
      return static_cast<std::uint32_t>(
          std::chrono::duration_cast<std::chrono::minutes>(since_midnight).count());
    } catch (...) {
      return 0;
    }
  }
};

std::uint64_t minute_to_unix_at(const Moment& now, std::uint32_t minute) {
  using namespace std::chrono;
  // Returned on every failure below; a clock before 1970 clamps to 0.
  const std::uint64_t now_secs = now.secs < 0 ? 0 : static_cast<std::uint64_t>(now.secs);
  try {
    // Minutes past 1439 move to later dates: 1500 is one day on, at 01:00.
    const auto day = date::local_days(now.today()) + date::days(minute / 1440);
    const auto wall = day + hours((minute % 1440) / 60) + std::chrono::minutes((minute % 1440) % 60);
    auto instant = local_to_instant(now.zone, wall);
    // A wall time skipped by a forward change is retried one hour later; if that fails too, the
    // current second is returned.
    if (!instant) instant = local_to_instant(now.zone, wall + hours(1));
    if (!instant) return now_secs;
    const auto secs = instant->time_since_epoch().count();
    return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
  } catch (...) {
    return now_secs;
  }
}

BlockWindow block_window_at(const Block& block, const Moment& now) {
  const std::uint32_t s = parse_hhmm(block.start);
  // Both ends count from today's midnight: start "22:30" for 120 minutes gives 1350 and 1470, so
  // the end falls at 00:30 of the next date.
  return {minute_to_unix_at(now, s), minute_to_unix_at(now, saturating_add(s, block.minutes))};
}

}  // namespace

std::uint32_t parse_hhmm(std::string_view text) {
  std::string_view hours = text;
  std::optional<std::string_view> minutes;
  // Only the first colon splits hours from minutes; anything after a second colon, such as seconds
  // in "09:30:15", is dropped.
  if (auto colon = text.find(':'); colon != std::string_view::npos) {
    hours = text.substr(0, colon);
    std::string_view rest = text.substr(colon + 1);
    minutes = rest.substr(0, rest.find(':'));
  }
  std::uint32_t result = 0;
  // Each part is trimmed and clamped on its own, and an unreadable part adds nothing: "25:75"
  // gives 23*60+59 = 1439, "9" gives 540, ":30" gives 30.
  if (auto h = read_u32_part(trim(hours))) result += std::min<std::uint32_t>(*h, 23) * 60;
  if (minutes) {
    if (auto m = read_u32_part(trim(*minutes))) result += std::min<std::uint32_t>(*m, 59);
  }
  return result;
}

bool block_applies(const Block& block, const date::year_month_day& day) {
  const std::string key = date_key(day);
  if (std::find(block.skip.begin(), block.skip.end(), key) != block.skip.end()) return false;
  // Weekdays, when present, decide alone and the date is ignored; a block with neither has an
  // empty weekday list and never applies.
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
  return minute_to_unix_at(Moment::of(clock), minute);
}

std::uint32_t minute_of_day(const Clock& clock) {
  return Moment::of(clock).minute();
}

LocalMinute local_minute(const Clock& clock) {
  const auto now = Moment::of(clock);
  return {now.today(), now.minute()};
}

BlockWindow block_window(const Block& block, const Clock& clock) {
  return block_window_at(block, Moment::of(clock));
}

bool block_running(const Block& block, const Clock& clock) {
  // One reading of the clock for the whole rule, so that a call just at midnight cannot
  // mix today's date with tomorrow's times.
  const auto now = Moment::of(clock);
  if (!block_applies(block, now.today())) return false;
  const auto window = block_window_at(block, now);
  const std::uint64_t now_secs = now.secs < 0 ? 0 : static_cast<std::uint64_t>(now.secs);
  return window.start <= now_secs && now_secs < window.end;
}

bool block_due_at(const Block& block, std::uint32_t minute) {
  // A block at 23:30 lasting 60 minutes gives 1410 <= minute < 1470, so for minutes of one day it
  // is due only until midnight.
  const std::uint64_t s = parse_hhmm(block.start);
  return s <= minute && minute < s + block.minutes;
}

}  // namespace quellmark
