// The session log `sessions.jsonl`: one compact JSON line per logged segment of a focus
// session, only ever appended. Also the paths of the record files and the local-date
// helpers every record is filed by: `day_key` / `today_key` ("2025-03-07" in the clock's
// zone), `local_date`, `local_today`, `date_key` and `weekday_number` (0 = Monday).
#pragma once

#include <date/date.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.hpp"  // append_whole_line, data_file
#include "config/config.hpp"

namespace date {
class time_zone;
}

namespace quellmark {

class Clock;

// One line of the log. `end` is absent for a session found interrupted at launch.
struct Entry {
  std::string project;
  Mode mode = Mode::building;
  std::uint64_t start = 0;
  std::optional<std::uint64_t> end;
  std::uint64_t focused_secs = 0;
  std::optional<std::string> note;

  bool operator==(const Entry&) const = default;
};

// When a session that began at `start` and credits `focused_secs` ended, by a wall clock that
// said `end`: never before its start plus its focused time, which a clock set back meanwhile, or
// a session numbered a second after the one before it, would otherwise make it.
std::uint64_t end_after_focus(std::uint64_t start, std::uint64_t focused_secs, std::uint64_t end);

// Appends one entry as a single compact line. Creates the data folder first. A folder, open
// or write failure leaves the log without that line (a write cut short is cut off again) and
// gives false: a session's crash record stays until its line is whole. The `end` written is
// `end_after_focus`'s.
// Safe from any thread (one write() of the whole line on an O_APPEND descriptor).
bool append_log(const std::string& project, Mode mode, std::uint64_t start, std::optional<std::uint64_t> end,
                std::uint64_t focused_secs, const std::optional<std::string>& note);

// Every readable entry of the log, in file order, shared rather than copied (the history
// reads the whole log on every call); the list is never changed after it is handed out. A
// missing file reads as empty; a line that is not valid UTF-8, not one JSON entry or not of
// the entry's shape is skipped.
std::shared_ptr<const std::vector<Entry>> load_log_shared();

// The same rules applied to a text already in memory.
std::vector<Entry> parse_log(std::string_view text);
std::optional<Entry> parse_log_line(std::string_view line);
// The full reader of one entry (a JSON object; repeated field, wrong type, missing
// `project`, `mode` or `start` fail it; unknown keys are ignored).
Status read_value(const json::Value& v, Entry& out);

// The entry's line as written, newline included.
std::string log_line(const Entry& entry);

// The paths of the record files in the data folder, worked out anew on every call.
std::filesystem::path log_path();           // sessions.jsonl
std::filesystem::path session_path();       // session.json
std::filesystem::path distractions_path();  // distractions.json

// The local calendar date of an instant in `zone`; absent when the calendar cannot hold it
// (a year outside 0..9999) or the zone is missing.
std::optional<date::year_month_day> local_date(const date::time_zone* zone, std::int64_t unix_secs);
// The local date of an instant, or 1970-01-01 when the calendar cannot hold it: the
// fallback of every "today".
date::year_month_day local_date_or_epoch(const date::time_zone* zone, std::int64_t unix_secs);
// Today's local date of the clock (1970-01-01 if the clock is outside the calendar).
date::year_month_day local_today(const Clock& clock);
// "%Y-%m-%d" of a date; empty for a date that is not valid or outside years 0..9999.
std::string date_key(const date::year_month_day& day);
// 0 = Monday ... 6 = Sunday.
unsigned weekday_number(const date::year_month_day& day);

// The day key of an instant in the zone, empty when it is outside the calendar.
std::string day_key(const date::time_zone* zone, std::int64_t unix_secs);
std::string day_key(const Clock& clock, std::int64_t unix_secs);
// The day an entry is filed under: the day key of its start (empty for a start beyond
// the calendar, so the entry counts on no day).
std::string entry_day_key(const date::time_zone* zone, const Entry& entry);
// The day key of the current moment.
std::string today_key(const Clock& clock);

}  // namespace quellmark
