#include "config/session_log.hpp"

#include <date/tz.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <numeric>
#include <thread>

#include "base/files.hpp"
#include "base/json.hpp"
#include "base/numbers.hpp"
#include "base/text.hpp"
#include "platform/clock.hpp"

namespace quellmark {

namespace {

// The instants that the calendar (years 0..9999) can hold, with a day of margin for the
// zone's offset; the exact year check happens after the conversion.
constexpr std::int64_t kFirstSecond = -62'167'219'200 - 86'400;  // 0000-01-01 minus a day
constexpr std::int64_t kLastSecond = 253'402'300'799 + 86'400;   // 9999-12-31 23:59:59 plus a day

// The lines append_log writes, read without building a tree:
//   {"project":"…","mode":"building","start":1,"end":2,"focused_secs":3,"note":"…"}
// with `end` and `note` possibly null. The first read of years of log is mostly this.
// Anything the scan does not check to the letter itself (another key order, blanks,
// escapes or control characters in a text, invalid UTF-8, a number with a leading zero,
// a fraction, an exponent or beyond 64 bits, the {"word":null} mode form) makes it give
// up, and the full reader decides: for every line both give the same answer.
class LineScan {
 public:
  explicit LineScan(std::string_view line) : s_(line) {}

  std::optional<Entry> entry() {
    Entry e;
    std::string mode;
    if (!lit(R"({"project":)") || !text(e.project) || !lit(R"(,"mode":)") || !text(mode)) return std::nullopt;
    const auto m = json::from_word<Mode>(mode);
    if (!m) return std::nullopt;
    e.mode = *m;
    if (!lit(R"(,"start":)") || !number(e.start) || !lit(R"(,"end":)")) return std::nullopt;
    if (!lit("null")) {
      std::uint64_t end = 0;
      if (!number(end)) return std::nullopt;
      e.end = end;
    }
    if (!lit(R"(,"focused_secs":)") || !number(e.focused_secs) || !lit(R"(,"note":)")) return std::nullopt;
    if (!lit("null")) {
      std::string note;
      if (!text(note)) return std::nullopt;
      e.note = std::move(note);
    }
    if (!lit("}") || pos_ != s_.size()) return std::nullopt;
    return e;
  }

 private:
  bool lit(std::string_view t) {
    if (s_.substr(pos_, t.size()) != t) return false;
    pos_ += t.size();
    return true;
  }
  bool text(std::string& out) {
    if (!lit("\"")) return false;
    const std::size_t begin = pos_;
    for (; pos_ < s_.size(); ++pos_) {
      const auto c = static_cast<unsigned char>(s_[pos_]);
      if (c == '"') break;
      if (c < 0x20 || c == '\\') return false;
    }
    if (pos_ == s_.size()) return false;
    const std::string_view body = s_.substr(begin, pos_ - begin);
    if (!is_valid_utf8(body)) return false;
    out.assign(body);
    ++pos_;
    return true;
  }
  bool number(std::uint64_t& out) {
    const std::size_t begin = pos_;
    std::uint64_t value = 0;
    for (; pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9'; ++pos_) {
      const auto digit = static_cast<std::uint64_t>(s_[pos_] - '0');
      if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return false;
      value = value * 10 + digit;
    }
    const std::size_t digits = pos_ - begin;
    if (digits == 0 || (digits > 1 && s_[begin] == '0')) return false;
    out = value;
    return true;
  }

  std::string_view s_;
  std::size_t pos_ = 0;
};

void parse_lines(std::string_view text, std::vector<Entry>& out) {
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Each line stands alone: a line cut by a crash, or one with a broken byte, costs
    // only itself.
    if (auto e = parse_log_line(line)) out.push_back(std::move(*e));
  }
}

// Parsing is the cost of a first read of a large log (years of use are megabytes), so
// big texts are cut at line ends and the pieces parsed side by side. Any trouble starting
// a thread falls back to parsing the rest in the calling thread.
void parse_lines_parallel(std::string_view text, std::vector<Entry>& out) {
  constexpr std::size_t kMinPiece = 1 << 20;
  const std::size_t threads =
      std::min<std::size_t>({std::max(1u, std::thread::hardware_concurrency()), 8, text.size() / kMinPiece});
  if (threads < 2) return parse_lines(text, out);

  std::vector<std::string_view> pieces;
  std::size_t begin = 0;
  for (std::size_t k = 1; k <= threads && begin < text.size(); ++k) {
    std::size_t end = k == threads ? text.size() : std::max(begin, text.size() / threads * k);
    end = end >= text.size() ? text.size() : text.find('\n', end);
    end = end == std::string_view::npos ? text.size() : end + 1;
    pieces.push_back(text.substr(begin, end - begin));
    begin = end;
  }
  std::vector<std::vector<Entry>> parsed(pieces.size());
  std::vector<char> failed(pieces.size(), 0);
  std::vector<std::thread> workers;
  std::size_t started = 1;  // piece 0 is parsed here
  try {
    for (; started < pieces.size(); ++started) {
      workers.emplace_back([&parsed, &pieces, &failed, i = started]() noexcept {
        try {
          parsed[i] = parse_log(pieces[i]);
        } catch (...) {
          failed[i] = 1;  // no exception may leave a thread; this piece is redone below
        }
      });
    }
  } catch (...) {
  }
  parsed[0] = parse_log(pieces[0]);
  for (auto& w : workers) w.join();
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    if (i >= started || failed[i]) parsed[i] = parse_log(pieces[i]);
  }
  out.reserve(out.size() + std::accumulate(parsed.begin(), parsed.end(), std::size_t{0},
                                           [](std::size_t n, const auto& v) { return n + v.size(); }));
  for (auto& p : parsed) std::move(p.begin(), p.end(), std::back_inserter(out));
}

// The log only ever grows, and the history reads all of it on every call. The entries of
// the complete lines parsed last time are kept with a hash of their bytes: when the file
// (same inode) still begins with exactly those bytes, only the lines added since are
// parsed. The file is still read whole every time, so the result is always that of a
// fresh parse of what the file holds now.
struct LogCache {
  std::mutex mu;
  bool valid = false;
  FileId file;
  std::size_t bytes = 0;  // the cached prefix, ending just after a newline
  std::size_t hash = 0;
  std::shared_ptr<std::vector<Entry>> entries;
};

LogCache& log_cache() {
  static LogCache cache;
  return cache;
}

std::size_t hash_bytes(std::string_view bytes) {
  return std::hash<std::string_view>{}(bytes);
}

}  // namespace

std::filesystem::path log_path() {
  return data_file("sessions.jsonl");
}
std::filesystem::path session_path() {
  return data_file("session.json");
}
std::filesystem::path distractions_path() {
  return data_file("distractions.json");
}

std::string log_line(const Entry& entry) {
  json::Writer w(json::Style::compact);
  w.begin_object();
  json::write_field(w, "project", entry.project);
  json::write_field(w, "mode", entry.mode);
  json::write_field(w, "start", entry.start);
  json::write_field(w, "end", entry.end);
  json::write_field(w, "focused_secs", entry.focused_secs);
  json::write_field(w, "note", entry.note);
  w.end_object();
  std::string line = w.take();
  line.push_back('\n');
  return line;
}

std::uint64_t end_after_focus(std::uint64_t start, std::uint64_t focused_secs, std::uint64_t end) {
  return std::max(end, saturating_add(start, focused_secs));
}

bool append_log(const std::string& project, Mode mode, std::uint64_t start, std::optional<std::uint64_t> end,
                std::uint64_t focused_secs, const std::optional<std::string>& note) {
  // The history would show a line that ends before its start, or before the time it credits.
  if (end) end = end_after_focus(start, focused_secs, *end);
  try {
    const std::string line = log_line(Entry{project, mode, start, end, focused_secs, note});
    (void)ensure_data_dir();
    return append_whole_line(log_path(), line);
  } catch (...) {
    return false;  // an allocation failure included
  }
}

Status read_value(const json::Value& v, Entry& e) {
  return json::read_record(v, "Entry",
                           {json::required_field("project", e.project), json::required_field("mode", e.mode),
                            json::required_field("start", e.start), json::field("end", e.end),
                            json::field("focused_secs", e.focused_secs), json::field("note", e.note)});
}

std::optional<Entry> parse_log_line(std::string_view line) {
  if (auto e = LineScan(line).entry()) return e;
  auto e = json::read_text<Entry>(line);
  if (!e) return std::nullopt;
  return std::move(*e);
}

std::vector<Entry> parse_log(std::string_view text) {
  std::vector<Entry> out;
  parse_lines(text, out);
  return out;
}

std::shared_ptr<const std::vector<Entry>> load_log_shared() {
  static const auto kEmpty = std::make_shared<const std::vector<Entry>>();
  try {
    FileId id;
    const auto file = read_file(log_path(), &id);
    if (!file) return kEmpty;
    const std::string_view text = *file;
    // Only whole lines go into the cache: a last line without its newline may still grow.
    const std::size_t complete = text.rfind('\n') == std::string_view::npos ? 0 : text.rfind('\n') + 1;

    auto& cache = log_cache();
    std::lock_guard lock(cache.mu);
    const bool reuse = cache.valid && cache.file == id && cache.bytes <= complete &&
                       hash_bytes(text.substr(0, cache.bytes)) == cache.hash;
    // Until this pass completes, the cache counts as empty (a failure halfway through
    // must not leave entries that the recorded bytes do not cover).
    cache.valid = false;
    if (!reuse) {
      cache.bytes = 0;
      cache.entries = std::make_shared<std::vector<Entry>>();
    }
    if (complete > cache.bytes) {
      // Entries already handed out are shared, never changed: grow a copy in that case.
      if (cache.entries.use_count() > 1) cache.entries = std::make_shared<std::vector<Entry>>(*cache.entries);
      parse_lines_parallel(text.substr(cache.bytes, complete - cache.bytes), *cache.entries);
      cache.bytes = complete;
      cache.hash = hash_bytes(text.substr(0, complete));
    }
    cache.valid = true;
    cache.file = id;
    if (complete == text.size()) return cache.entries;
    auto with_last = std::make_shared<std::vector<Entry>>(*cache.entries);
    parse_lines(text.substr(complete), *with_last);
    return with_last;
  } catch (...) {
    return kEmpty;
  }
}

std::optional<date::year_month_day> local_date(const date::time_zone* zone, std::int64_t unix_secs) {
  if (zone == nullptr || unix_secs < kFirstSecond || unix_secs > kLastSecond) return std::nullopt;
  try {
    const auto local = zone->to_local(date::sys_seconds(std::chrono::seconds(unix_secs)));
    const date::year_month_day ymd{std::chrono::floor<date::days>(local)};
    if (!ymd.ok() || int(ymd.year()) < 0 || int(ymd.year()) > 9999) return std::nullopt;
    return ymd;
  } catch (...) {
    return std::nullopt;
  }
}

date::year_month_day local_date_or_epoch(const date::time_zone* zone, std::int64_t unix_secs) {
  if (auto d = local_date(zone, unix_secs)) return *d;
  return date::year_month_day{date::year{1970}, date::January, date::day{1}};
}

date::year_month_day local_today(const Clock& clock) {
  const auto secs = std::chrono::floor<std::chrono::seconds>(clock.wall()).time_since_epoch().count();
  return local_date_or_epoch(clock.zone(), secs);
}

std::string date_key(const date::year_month_day& day) {
  if (!day.ok()) return {};
  const int y = int(day.year());
  if (y < 0 || y > 9999) return {};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", y, unsigned(day.month()), unsigned(day.day()));
  return buf;
}

unsigned weekday_number(const date::year_month_day& day) {
  // iso_encoding: Monday 1 ... Sunday 7.
  return date::weekday{date::sys_days(day)}.iso_encoding() - 1;
}

std::string day_key(const date::time_zone* zone, std::int64_t unix_secs) {
  if (auto d = local_date(zone, unix_secs)) return date_key(*d);
  return {};
}

std::string day_key(const Clock& clock, std::int64_t unix_secs) {
  return day_key(clock.zone(), unix_secs);
}

std::string entry_day_key(const date::time_zone* zone, const Entry& entry) {
  if (entry.start > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return {};
  return day_key(zone, static_cast<std::int64_t>(entry.start));
}

std::string today_key(const Clock& clock) {
  return date_key(local_today(clock));
}

}  // namespace quellmark
