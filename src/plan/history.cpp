#include "plan/history.hpp"

#include <date/tz.h>

#include <chrono>
#include <limits>

#include "base/numbers.hpp"
#include "config/config.hpp"
#include "config/config_file.hpp"
#include "plan/blocks.hpp"
#include "platform/clock.hpp"

namespace quellmark {

namespace {

using SecsMap = std::map<std::string, std::uint64_t>;

std::map<std::string, MinuteMap> to_minutes(std::map<std::string, SecsMap>&& secs) {
  for (auto& [day, names] : secs) {
    for (auto& [name, value] : names) value /= 60;
  }
  return std::move(secs);
}

// Logs are appended in time order, so consecutive entries nearly always fall on the same
// local day: remembering the last day's bounds saves a zone lookup and a format per line.
class DayKeyCache {
 public:
  explicit DayKeyCache(const date::time_zone* zone) : zone_(zone) {}

  const std::string& key(std::uint64_t start) {
    if (start > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return empty_;
    const auto secs = static_cast<std::int64_t>(start);
    if (valid_ && secs >= from_ && secs < to_) return key_;
    valid_ = false;
    key_ = day_key(zone_, secs);
    if (key_.empty() || zone_ == nullptr) return key_;
    // The day's bounds as instants: local midnight to the next local midnight, each
    // taken at the offset in force then (days with a clock change are 23 or 25 hours).
    try {
      const auto local = zone_->to_local(date::sys_seconds(std::chrono::seconds(secs)));
      const date::local_seconds midnight = std::chrono::floor<date::days>(local);
      const auto info = zone_->get_info(date::sys_seconds(std::chrono::seconds(secs)));
      // Only cache inside one offset period, so the bounds are exact.
      const std::int64_t offset = info.offset.count();
      const std::int64_t day_start = midnight.time_since_epoch().count() - offset;
      from_ = std::max<std::int64_t>(day_start, info.begin.time_since_epoch().count());
      to_ = std::min<std::int64_t>(day_start + 86'400, info.end.time_since_epoch().count());
      valid_ = from_ <= secs && secs < to_;
    } catch (...) {
      valid_ = false;
    }
    return key_;
  }

 private:
  const date::time_zone* zone_;
  bool valid_ = false;
  std::int64_t from_ = 0;
  std::int64_t to_ = 0;
  std::string key_;
  const std::string empty_;
};

}  // namespace

const char* weekday_abbrev(const date::year_month_day& day) {
  static constexpr const char* kNames[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  return kNames[weekday_number(day) % 7];
}

HistoryTables history_tables(const std::vector<Entry>& log, const DistractionLog* distractions,
                             const date::time_zone* zone) {
  std::map<std::string, SecsMap> focused;
  std::map<std::string, SecsMap> by_kind;
  DayKeyCache days(zone);
  // One pass over the log fills both tables: the log is read once per call.
  SecsMap* focused_day = nullptr;
  SecsMap* kind_day = nullptr;
  std::string last_key;
  for (const auto& e : log) {
    const std::string& key = days.key(e.start);
    if (key.empty()) continue;  // outside the calendar: counts on no day
    if (focused_day == nullptr || key != last_key) {
      last_key = key;
      focused_day = &focused[key];
      kind_day = &by_kind[key];
    }
    auto& f = (*focused_day)[e.project];
    f = saturating_add(f, e.focused_secs);
    auto& k = (*kind_day)[std::string(word(e.mode))];
    k = saturating_add(k, e.focused_secs);
  }
  HistoryTables tables;
  tables.focused = to_minutes(std::move(focused));
  tables.by_kind = to_minutes(std::move(by_kind));
  if (distractions != nullptr) {
    // Both maps come in key order: each insertion goes at the end, in constant time.
    for (const auto& [day, labels] : *distractions) {
      auto& out = tables.distracted.emplace_hint(tables.distracted.end(), day, MinuteMap{})->second;
      for (const auto& [label, secs] : labels) out.emplace_hint(out.end(), label, secs / 60);
    }
  }
  return tables;
}

namespace {

struct DayTarget {
  std::uint64_t minutes = 0;
  bool met = false;
};

// The day's target and whether its focused minutes met it.
DayTarget day_target(const date::year_month_day& day, const MinuteMap& focused, const Config& config) {
  DayTarget out;
  for (const auto& b : config.blocks) {
    if (b.kind != BlockKind::offline && block_applies(b, day)) out.minutes += b.minutes;
  }

  if (!config.blocks.empty()) {
    std::uint64_t focused_total = 0;
    for (const auto& [name, minutes] : focused) focused_total = saturating_add(focused_total, minutes);
    out.met = out.minutes > 0 && focused_total >= out.minutes;
  } else {
    // Without a day plan the projects' own daily minutes are the target; the day counts
    // as met only when every project that sets one reached it.
    bool any = false;
    bool all = true;
    for (const auto& p : config.projects) {
      if (!p.daily_minutes) continue;
      any = true;
      auto it = focused.find(p.name);
      const std::uint64_t got = it == focused.end() ? 0 : it->second;
      if (got < *p.daily_minutes) all = false;
    }
    out.met = any && all;
  }
  return out;
}

// Whether a day met its target, without building the day (the streak asks this for up to
// years of days).
bool target_met(const date::year_month_day& day, const HistoryTables& tables, const Config& config) {
  static const MinuteMap kNone;
  const auto it = tables.focused.find(date_key(day));
  return day_target(day, it == tables.focused.end() ? kNone : it->second, config).met;
}

}  // namespace

HistoryDay history_day(const date::year_month_day& day, const HistoryTables& tables, const Config& config) {
  HistoryDay out;
  out.date = date_key(day);
  out.label = weekday_abbrev(day);
  if (auto it = tables.focused.find(out.date); it != tables.focused.end()) out.focused = it->second;
  if (auto it = tables.distracted.find(out.date); it != tables.distracted.end()) out.distracted = it->second;
  if (auto it = tables.by_kind.find(out.date); it != tables.by_kind.end()) out.by_kind = it->second;
  const DayTarget target = day_target(day, out.focused, config);
  out.target = target.minutes;
  out.target_met = target.met;
  return out;
}

History history_from(const Config& config, const HistoryTables& tables, const date::year_month_day& today) {
  History h;
  const date::sys_days today_days{today};
  for (int back = 6; back >= 0; --back) {
    h.days.push_back(history_day(date::year_month_day{today_days - date::days(back)}, tables, config));
  }

  date::sys_days cursor = today_days;
  if (!h.days.back().target_met) cursor -= date::days(1);
  while (h.streak < kStreakCap) {
    const date::year_month_day day{cursor};
    // The last seven days are already computed.
    const auto back = (today_days - cursor).count();
    const bool met =
        back <= 6 ? h.days[static_cast<std::size_t>(6 - back)].target_met : target_met(day, tables, config);
    if (!met) break;
    ++h.streak;
    cursor -= date::days(1);
  }

  for (const auto& p : config.projects) {
    if (p.resume_note) h.notes[p.name] = *p.resume_note;
  }
  return h;
}

History history_week(const Clock& clock) {
  const Config config = load_config();
  const auto log = load_log_shared();
  const auto distractions = read_distraction_log();
  const auto tables = history_tables(*log, distractions ? &*distractions : nullptr, clock.zone());
  return history_from(config, tables, local_today(clock));
}

nlohmann::ordered_json history_json(const History& history) {
  // The maps are ordered and their keys unique already: members are appended as they are.
  // (Inserting by key would search the ordered object's members each time, which makes
  // tens of thousands of distraction labels cost seconds.)
  auto map_json = [](const auto& m) {
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    auto& members = o.get_ref<nlohmann::ordered_json::object_t&>();
    members.reserve(m.size());
    for (const auto& [k, v] : m) members.emplace_back(k, v);
    return o;
  };
  nlohmann::ordered_json days = nlohmann::ordered_json::array();
  for (const auto& d : history.days) {
    nlohmann::ordered_json day;
    day["date"] = d.date;
    day["label"] = d.label;
    day["focused"] = map_json(d.focused);
    day["distracted"] = map_json(d.distracted);
    day["by_kind"] = map_json(d.by_kind);
    day["target"] = d.target;
    day["target_met"] = d.target_met;
    days.push_back(std::move(day));
  }
  nlohmann::ordered_json out;
  out["days"] = std::move(days);
  out["streak"] = history.streak;
  out["notes"] = map_json(history.notes);
  return out;
}

}  // namespace quellmark
