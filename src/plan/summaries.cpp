/*
 * Builds the page's day and week summaries as compact JSON, reading the session log afresh on
 * every call. sessions_on_day is the shared path: it keeps the entries whose start falls on a day
 * key in the given zone and adds the running segment when it counts on that day. day_summary_json
 * totals one day by mode and by project against its non-offline block minutes; kind_week_json
 * repeats a one-mode tally for each day from Monday to Sunday.
 */
#include "plan/summaries.hpp"

#include <map>

#include "base/json.hpp"
#include "plan/block_actions.hpp"
#include "plan/blocks.hpp"

namespace quellmark {

namespace {

// The page's labels are English whatever the process's locale (a GTK process takes the
// user's locale, and "%a" would follow it).
constexpr const char* kDayLetters[] = {"M", "T", "W", "T", "F", "S", "S"};

// Empty text passes; parse_day only hands it fixed slices of four or two characters.
bool digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Seconds are summed per key before flooring to minutes, so two 90-second rows give 3 minutes, not
// 2.
void write_minutes(json::Writer& w, const std::map<std::string, std::uint64_t>& secs) {
  w.begin_object();
  for (const auto& [key, s] : secs) {
    w.key(key);
    w.unsigned_integer(s / 60);
  }
  w.end_object();
}

}  // namespace

std::vector<SessionRow> sessions_on_day(const std::vector<Entry>& log, const date::time_zone* zone,
                                        const date::year_month_day& day,
                                        const std::optional<RunningRow>& running) {
  const std::string key = date_key(day);
  std::vector<SessionRow> rows;
  for (const Entry& e : log) {
    if (entry_day_key(zone, e) == key) rows.push_back({e.project, e.mode, e.focused_secs});
  }
  if (running && running->day == key) rows.push_back(running->row);
  return rows;
}

std::optional<date::year_month_day> parse_day(std::string_view text) {
  // Shape first, then digits, so std::stoi never sees a sign or blank; ok() then refuses dates
  // such as month 13 or a 31st in a 30-day month.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  const auto y = text.substr(0, 4), m = text.substr(5, 2), d = text.substr(8, 2);
  if (!digits(y) || !digits(m) || !digits(d)) return std::nullopt;
  const date::year_month_day day{date::year(std::stoi(std::string(y))),
                                 date::month(static_cast<unsigned>(std::stoi(std::string(m)))),
                                 date::day(static_cast<unsigned>(std::stoi(std::string(d))))};
  if (!day.ok()) return std::nullopt;
  return day;
}

std::string day_summary_json(const Config& config, const std::vector<Entry>& log, const date::time_zone* zone,
                             std::string_view day_text, const std::optional<RunningRow>& running) {
  json::Writer w;
  const auto day = parse_day(day_text);
  // An unreadable day answers with zero totals and empty maps instead of failing.
  if (!day) return R"({"focused_min":0,"target_min":0,"by_kind":{},"by_name":{}})";

  // The three mode words are preseeded so they always appear, at 0 when unused; a row whose mode
  // word differs adds its own key.
  std::map<std::string, std::uint64_t> by_kind{{"building", 0}, {"planning", 0}, {"studying", 0}};
  std::map<std::string, std::uint64_t> by_name;
  std::uint64_t total = 0;
  for (const SessionRow& row : sessions_on_day(log, zone, *day, running)) {
    by_kind[std::string(json::word(row.mode))] += row.secs;
    by_name[row.project] += row.secs;
    total += row.secs;
  }
  std::uint64_t target = 0;
  for (const Block& b : blocks_for_day(config.blocks, *day))
    if (b.kind != BlockKind::offline) target += b.minutes;

  w.begin_object();
  w.key("focused_min");
  w.unsigned_integer(total / 60);
  w.key("target_min");
  w.unsigned_integer(target);
  w.key("by_kind");
  write_minutes(w, by_kind);
  w.key("by_name");
  write_minutes(w, by_name);
  w.end_object();
  return w.take();
}

std::string kind_week_json(const Config& config, const std::vector<Entry>& log, const date::time_zone* zone,
                           Mode mode, const date::year_month_day& today,
                           const std::optional<RunningRow>& running) {
  const date::sys_days today_days(today);
  // Steps back to Monday: on a Wednesday weekday_number gives 2, so monday is two days earlier,
  // and index i lines up with kDayLetters.
  const date::sys_days monday = today_days - date::days(weekday_number(today));
  json::Writer w;
  w.begin_array();
  for (int i = 0; i < 7; ++i) {
    const date::year_month_day day(monday + date::days(i));
    const bool future = monday + date::days(i) > today_days;
    // A day after the clock's holds time only where the clock was set back since: it counts.
    std::uint64_t secs = 0;
    for (const SessionRow& row : sessions_on_day(log, zone, day, running))
      if (row.mode == mode) secs += row.secs;
    std::uint64_t target = 0;
    for (const Block& b : blocks_for_day(config.blocks, day))
      if (block_mode(b.kind) == mode) target += b.minutes;
    const std::uint64_t minutes = secs / 60;
    w.begin_object();
    w.key("label");
    w.string(kDayLetters[i]);
    w.key("minutes");
    w.unsigned_integer(minutes);
    w.key("target");
    w.unsigned_integer(target);
    w.key("met");
    // A day without planned minutes is never met, however much was focused.
    w.boolean(target > 0 && minutes >= target);
    w.key("future");
    w.boolean(future);
    w.end_object();
  }
  w.end_array();
  return w.take();
}

}  // namespace quellmark
