#include "config/distractions.hpp"

#include <cmath>

#include "base/files.hpp"
#include "base/json.hpp"
#include "config/session_log.hpp"
#include "platform/clock.hpp"

namespace quellmark {

std::optional<DistractionLog> parse_distraction_log(std::string_view text) {
  auto log = json::read_text<DistractionLog>(text);
  if (!log) return std::nullopt;
  return std::move(*log);
}

std::string distraction_log_text(const DistractionLog& log) {
  return json::to_text(log, json::Style::pretty);
}

std::optional<DistractionLog> read_distraction_log() {
  try {
    auto text = read_text_file(distractions_path());
    if (!text) return std::nullopt;
    return parse_distraction_log(*text);
  } catch (...) {
    return std::nullopt;
  }
}

LabelSecs load_distractions(const std::string& day) {
  LabelSecs out;
  auto log = read_distraction_log();
  if (!log) return out;
  if (auto it = log->find(day); it != log->end()) {
    for (const auto& [label, secs] : it->second) out[label] = static_cast<double>(secs);
  }
  return out;
}

void save_distractions(const std::string& day, const LabelSecs& label_secs) {
  try {
    const auto path = distractions_path();
    DistractionLog log;
    auto text = read_text_file(path);
    std::optional<DistractionLog> parsed;
    if (text) parsed = parse_distraction_log(*text);
    if (parsed) {
      log = std::move(*parsed);
    } else if (!file_missing(path)) {
      // The save below keeps only the given day; an unreadable file goes aside first so
      // that its earlier days are not lost for good.
      (void)keep_aside(path);
    }
    auto& entry = log[day];
    entry.clear();
    for (const auto& [label, secs] : label_secs) entry[label] = whole_secs(secs);
    (void)ensure_data_dir();
    (void)write_file_atomic(path, distraction_log_text(log));
  } catch (...) {
    // Saving reports nothing; the counts stay in memory for the next save.
  }
}

}  // namespace quellmark
