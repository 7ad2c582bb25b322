// The day and week summaries the page shows: focused minutes by mode and by project against
// the day plan's minutes, and one mode's week against its blocks. Computed afresh from the
// session log, the running session's row and the day plan on every call.
#pragma once

#include <date/date.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.hpp"
#include "config/session_log.hpp"

namespace date {
class time_zone;
}

namespace quellmark {

// Focused seconds of one project in one mode on a day.
struct SessionRow {
  std::string project;
  Mode mode = Mode::building;
  std::uint64_t secs = 0;
};

// The running session's current segment, and the day it counts on: the segment's own (the day
// of its start), as for the timer and the log line it ends in, whatever day the clock shows.
struct RunningRow {
  SessionRow row;
  std::string day;  // a day key
};

// The rows of `day`: every logged entry whose start falls on it, then the running session's
// current segment when it counts on `day`.
std::vector<SessionRow> sessions_on_day(const std::vector<Entry>& log, const date::time_zone* zone,
                                        const date::year_month_day& day,
                                        const std::optional<RunningRow>& running);

// A "%Y-%m-%d" date that exists; none for anything else.
std::optional<date::year_month_day> parse_day(std::string_view text);

// The `day_summary` answer as compact JSON.
std::string day_summary_json(const Config& config, const std::vector<Entry>& log, const date::time_zone* zone,
                             std::string_view day, const std::optional<RunningRow>& running);

// The `kind_week` answer (Monday to Sunday of today's week) as compact JSON.
std::string kind_week_json(const Config& config, const std::vector<Entry>& log, const date::time_zone* zone,
                           Mode mode, const date::year_month_day& today,
                           const std::optional<RunningRow>& running);

}  // namespace quellmark
