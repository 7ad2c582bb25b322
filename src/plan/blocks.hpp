// The day plan's timing rules: which blocks fall on a date, in what order, when a block
// starts and ends as an instant, and whether it is running or due. Every reader of a
// block's timing fields goes through these functions.
#pragma once

#include <date/date.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "config/config.hpp"

namespace quellmark {

class Clock;

// Minute of the day (0..1439) of a block's start text. Never fails: an unreadable hours
// or minutes part contributes 0.
std::uint32_t parse_hhmm(std::string_view text);

// Whether the block falls on the local date: a matching skip entry wins, then the
// weekdays, then (only without weekdays) the one-off date. Dates compare as text.
bool block_applies(const Block& block, const date::year_month_day& day);

// Copies of the blocks that fall on the date, ordered by start minute (stable: equal starts
// keep their configuration order).
std::vector<Block> blocks_for_day(const std::vector<Block>& blocks, const date::year_month_day& day);

// The instant of `minute` minutes after the start of today's local date (values past 1439
// reach into later dates). A wall time that occurs twice gives the earlier instant; one
// that does not occur is taken one hour later. Before 1970 gives 0.
std::uint64_t minute_to_unix(const Clock& clock, std::uint32_t minute);

// The current local minute of the day, 0..1439.
std::uint32_t minute_of_day(const Clock& clock);

// Today's local date and the minute of the day (0..1439) from one reading of the clock: a
// rule that needs both must not pair one day's date with the next day's minute at midnight.
struct LocalMinute {
  date::year_month_day today;
  std::uint32_t minute = 0;
};
LocalMinute local_minute(const Clock& clock);

// Today's occurrence of a block as instants: [start, end). The end minute is the start
// minute plus the length, saturated rather than wrapped, so a very long block never ends
// before it begins.
struct BlockWindow {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};
BlockWindow block_window(const Block& block, const Clock& clock);

// The block applies today and now lies inside today's occurrence. An occurrence that ran
// past midnight is not running any more on the next date: only today's start counts.
bool block_running(const Block& block, const Clock& clock);

// The prompt rule: start minute <= minute < start minute + length, on minutes of one day
// with no carry past midnight. Whether the block applies on the date is the caller's.
bool block_due_at(const Block& block, std::uint32_t minute);

}  // namespace quellmark
