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

// One day of the history (JSON keys in this order: date, label, focused, distracted,
// by_kind, target, target_met).
struct HistoryDay {
  std::string date;          // "%Y-%m-%d"
  std::string label;         // English abbreviated weekday, "Mon"
  MinuteMap focused;         // project -> focused minutes (seconds summed first, then / 60)
  MinuteMap distracted;      // label -> distraction minutes, as stored in distractions.json
  MinuteMap by_kind;         // mode word -> focused minutes; only modes that occur
  std::uint64_t target = 0;  // minutes of the day's blocks, offline blocks left out
  // With a day plan: target > 0 and the day's focused minutes reach it. Without one: every
  // project that has `daily_minutes` reached them under its exact name (false when none has).
  bool target_met = false;
};

// The answer of `history_week` (JSON keys: days, streak, notes).
struct History {
  std::vector<HistoryDay> days;  // six days ago .. today
  // Met days counted back from today, or from yesterday while today is not met; capped.
  std::uint32_t streak = 0;
  std::map<std::string, std::string> notes;  // project -> resume note (later project wins)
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

// Files every log entry under the local day of its start in `zone` (entries outside the
// calendar count on no day) and turns the distraction log's seconds into minutes; no
// distraction log (unreadable file) gives no distraction minutes.
HistoryTables history_tables(const std::vector<Entry>& log, const DistractionLog* distractions,
                             const date::time_zone* zone);

// One day from the prepared tables and the configuration's day plan and projects.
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
