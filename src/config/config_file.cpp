#include "config/config_file.hpp"

#include <algorithm>
#include <exception>
#include <mutex>

#include "base/files.hpp"
#include "base/text.hpp"

namespace quellmark {

namespace {

// Serializes every read-change-write of config.json in this process, from the load to the
// rename. A leaf lock: nothing else is locked, emitted or posted while it is held.
std::mutex& config_lock() {
  static std::mutex m;
  return m;
}

// Writes with the lock already held. A config.json that is there but does not read is kept
// aside first, so that a typo or a record from a newer version is not silently replaced
// by defaults.
Status write_config_locked(const Config& config) {
  if (auto dir = ensure_data_dir(); !dir) return dir;
  const auto path = config_path();
  if (!file_missing(path) && !read_config_file()) {
    // Failing to keep it aside must not block the save the user asked for.
    (void)keep_aside(path);
  }
  return write_file_atomic(path, config_file_text(config));
}

}  // namespace

std::string seeded_block_id(std::string_view project_name) {
  const std::string lower = to_lower(project_name);
  std::string id = "p-";
  std::size_t pos = 0;
  while (pos < lower.size()) {
    const char32_t cp = next_code_point(lower, pos);
    if (is_alphabetic(cp) || is_numeric(cp))
      append_utf8(id, cp);
    else
      id += '-';
  }
  return id;
}

bool seed_blocks(Config& config) {
  if (config.blocks_seeded || !config.blocks.empty() || config.projects.empty()) return false;
  std::uint32_t cursor = 540;  // 09:00
  for (const Project& p : config.projects) {
    Block b;
    b.minutes = p.daily_minutes ? std::clamp<std::uint32_t>(*p.daily_minutes, 15, 240) : 30;
    b.id = seeded_block_id(p.name);
    b.name = p.name;
    b.kind = kind_of_mode(p.mode);
    // The hour stops at 23 so a late block still reads as a time of day; the minute is kept.
    b.start = two_digits(std::min<std::uint32_t>(cursor / 60, 23)) + ":" + two_digits(cursor % 60);
    b.days = {0, 1, 2, 3, 4, 5, 6};
    b.folder = p.folder;
    b.url = p.url;
    b.keywords = p.keywords;
    config.blocks.push_back(std::move(b));
    // The block's end plus a 15-minute gap, rounded up to a quarter hour.
    cursor = (cursor + config.blocks.back().minutes + 29) / 15 * 15;
  }
  config.blocks_seeded = true;
  return true;
}

Result<Config> read_config_file() {
  auto text = read_text_file(config_path());
  if (!text) return std::move(text).take_error();
  return json::read_text<Config>(*text);
}

Config load_config() {
  auto read = read_config_file();
  Config config = read ? std::move(*read) : default_config();
  seed_blocks(config);
  return config;
}

Status write_config(const Config& config) {
  std::lock_guard lock(config_lock());
  return write_config_locked(config);
}

Status update_config(const std::function<bool(Config&)>& change) {
  std::lock_guard lock(config_lock());
  Config config = load_config();
  // The change is the caller's code; whatever it throws ends as this call's error, with
  // the file untouched, rather than unwinding through the caller's thread.
  try {
    if (!change(config)) return {};
  } catch (const std::exception& ex) {
    return Error{ex.what()};
  } catch (...) {
    return Error{"the change of the settings failed"};
  }
  return write_config_locked(config);
}

}  // namespace quellmark
