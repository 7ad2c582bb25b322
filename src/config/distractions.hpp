// The distraction log `distractions.json`: per local day, whole seconds per distraction
// label. The watch keeps the current day's counts in memory; this is the file side.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quellmark {

// Day key -> label -> whole seconds. std::map keeps both levels in byte order.
using DistractionLog = std::map<std::string, std::map<std::string, std::uint64_t>>;

// Seconds held as floating point, as the watch adds fractions of a second.
using LabelSecs = std::map<std::string, double>;

// The file's text: absent when it is not an object of day keys to objects of label to
// whole non-negative integers throughout. A key repeated inside an object keeps its last value.
std::optional<DistractionLog> parse_distraction_log(std::string_view text);

// The pretty form: two-space indentation, keys in byte order, no final newline.
std::string distraction_log_text(const DistractionLog& log);

// The whole file; absent when it is missing, unreadable or does not parse.
std::optional<DistractionLog> read_distraction_log();

// Today's counts from the file as float seconds (empty when the file is unusable or has
// no entry for the day). Reads the file once; the watch keeps the result in memory.
LabelSecs load_distractions(const std::string& day);

// Writes `label_secs` as the entry of `day`, replacing that day's earlier entry whole and
// keeping every other day. The file is replaced atomically; a file that exists but cannot
// be read is first kept aside as "distractions.json.bad". Failures are silent.
void save_distractions(const std::string& day, const LabelSecs& label_secs);

}  // namespace quellmark
