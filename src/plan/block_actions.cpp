/*
 * Keeps each day's prompt bookkeeping for plan blocks, turns a block into a session's mode,
 * project and end time, and records blocks marked done while pruning old days. `PromptState`
 * forgets every block entry when reset to a new day. A block passed to `mark_handled` is not
 * prompted again that day unless `put_off` gives it a time.
 */
#include "plan/block_actions.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "config/session_log.hpp"
#include "plan/blocks.hpp"

namespace quellmark {

void PromptState::reset_to(const std::string& today) {
  if (day && *day == today) return;
  day = today;
  ask_after.clear();
}

void PromptState::mark_handled(const std::string& id) {
  // An entry with no time makes `may_prompt` false until `put_off` replaces it.
  ask_after.insert_or_assign(id, std::nullopt);
}

// An unknown id may be prompted; an entry without a time may not; a timed entry may once `now`
// reaches that time.
bool PromptState::may_prompt(const std::string& id, Instant now) const {
  auto it = ask_after.find(id);
  if (it == ask_after.end()) return true;
  return it->second && *it->second <= now;
}

void PromptState::put_off(const std::string& id, Instant now) {
  // Does nothing until `reset_to` has set a day.
  if (!day) return;
  ask_after.insert_or_assign(id, now + kPromptPutOff);
}

std::optional<Mode> block_mode(BlockKind kind) {
  switch (kind) {
    case BlockKind::studying:
      return Mode::studying;
    case BlockKind::building:
      return Mode::building;
    case BlockKind::planning:
      return Mode::planning;
    case BlockKind::offline:
      return std::nullopt;
  }
  // Reached only for a value outside the four kinds.
  return std::nullopt;
}

Result<PlannedBlock> plan_block_start(const Config& config, std::string_view id, const Clock& clock) {
  auto block =
      std::find_if(config.blocks.begin(), config.blocks.end(), [&](const Block& b) { return b.id == id; });
  // Fails with `kNoSuchBlock` when no block has the id, and with `kOfflineBlock` for an offline
  // block.
  if (block == config.blocks.end()) return Error{kNoSuchBlock};
  const auto mode = block_mode(block->kind);
  if (!mode) return Error{kOfflineBlock};

  PlannedBlock out;
  out.mode = *mode;
  out.id = block->id;
  out.name = block->name;
  out.nudge = block->nudge;

  // Inside today's occurrence the session ends with the block; started at any other time
  // it gets the block's length from now.
  const std::uint64_t now = clock.now_secs();
  // Example: a 45-minute block started outside its window ends at now + 2700 seconds.
  out.ends = block_running(*block, clock) ? block_window(*block, clock).end
                                          : now + static_cast<std::uint64_t>(block->minutes) * 60;

  Project& p = out.project;
  // The first project in settings order whose name matches the block's name, ignoring ASCII case.
  auto project = std::find_if(config.projects.begin(), config.projects.end(), [&](const Project& candidate) {
    return ascii_iequals(candidate.name, block->name);
  });
  if (project != config.projects.end()) {
    p.name = project->name;
    p.folder = project->folder;
    p.keywords = project->keywords;
    p.url = project->url;
    p.resume_note = project->resume_note;
  } else {
    p.name = block->name;
  }
  // The block's own values win where it has them (copied whole, blanks and all).
  if (!trim(block->folder).empty()) p.folder = block->folder;
  if (!trim(block->url).empty()) p.url = block->url;
  if (!block->keywords.empty()) p.keywords = block->keywords;
  p.mode = *mode;
  // The session's daily target becomes the block's length in minutes.
  p.daily_minutes = block->minutes;
  return out;
}

std::string done_cutoff(const date::year_month_day& today) {
  return date_key(date::year_month_day(date::sys_days(today) - date::days(60)));
}

void set_block_done(Config& config, const std::string& id, const std::string& day, bool done,
                    const date::year_month_day& today) {
  // `operator[]` creates the day's list if needed. Erasing before appending keeps the id at most
  // once, at the end.
  auto& list = config.done[day];
  std::erase(list, id);
  if (done) list.push_back(id);
  const std::string cutoff = done_cutoff(today);
  // Day keys are compared as strings. Days older than 60 days are removed, and so is any day whose
  // list is now empty, including the day just unmarked.
  std::erase_if(config.done, [&](const auto& entry) { return entry.first < cutoff || entry.second.empty(); });
}

}  // namespace quellmark
