// The history of the last seven days: focused and distracted minutes per day, planned
// minutes and whether each day met its target, the streak of met days and the projects'
// resume notes. Computed from the stored records only (no running session).
#pragma once

#include <date/date.h>

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "config/distractions.hpp"
#include "config/session_log.hpp"

namespace date {
class time_zone;
}

namespace quellmark {

class Clock;

// Name -> whole minutes, keys in byte order.
using MinuteMap = std::map<std::string, std::uint64_t>;

struct HistoryDay {
  std::string date;   // "%Y-%m-%d"
  std::string label;  // English abbreviated weekday, "Mon"
  MinuteMap focused;
  MinuteMap distracted;
  MinuteMap by_kind;
  std::uint64_t target = 0;
  bool target_met = false;
};

struct History {
  std::vector<HistoryDay> days;  // six days ago .. today
  std::uint32_t streak = 0;
  std::map<std::string, std::string> notes;
};

// Per-day tables in whole minutes, keyed by day key. Built once per call; every day the
// week or the streak looks at is a lookup.
struct HistoryTables {
  std::map<std::string, MinuteMap> focused;
  std::map<std::string, MinuteMap> by_kind;
  std::map<std::string, MinuteMap> distracted;
};

// The longest streak reported.
inline constexpr std::uint32_t kStreakCap = 3650;

HistoryTables history_tables(const std::vector<Entry>& log, const DistractionLog* distractions,
                             const date::time_zone* zone);

HistoryDay history_day(const date::year_month_day& day, const HistoryTables& tables, const Config& config);

// The history as of `today`, from records already read.
History history_from(const Config& config, const HistoryTables& tables, const date::year_month_day& today);

// Reads the configuration, the session log and the distraction log and answers the
// history of the seven days up to the clock's today. Never fails.
History history_week(const Clock& clock);

// The English abbreviated weekday name of a date ("Mon" ... "Sun"), independent of the
// process locale (the GUI toolkit switches it to the user's).
const char* weekday_abbrev(const date::year_month_day& day);

// The answer's JSON, keys in the documented order.
nlohmann::ordered_json history_json(const History& history);

}  // namespace quellmark
