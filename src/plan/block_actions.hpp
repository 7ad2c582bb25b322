// Acting on a block of the day plan: what a block start hands to the session start, the
// prompt bookkeeping of the day (`PromptState`), and ticking a block off for a day.
//
// The session start itself belongs to the focus engine (`start_block` there); this floor
// only works out what to start, so it stays free of the engine.
#pragma once

#include <date/date.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "config/config.hpp"
#include "platform/clock.hpp"

namespace quellmark {

inline constexpr const char* kNoSuchBlock = "No such block";
inline constexpr const char* kOfflineBlock = "Offline blocks are ticked, not started";

// How long a block's prompt is put off.
inline constexpr std::chrono::seconds kPromptPutOff{600};

// The prompt bookkeeping of one local day. The one instance lives in the App handle
// behind its own lock (`PromptSlot`); the operations below expect that lock held.
struct PromptState {
  std::optional<std::string> day;
  // No entry: may be prompted. Entry without an instant: handled for the day. Entry with
  // an instant: not prompted before it.
  std::map<std::string, std::optional<Instant>> ask_after;

  // A new local day (or the first) forgets every mark.
  void reset_to(const std::string& today);
  void mark_handled(const std::string& id);
  bool may_prompt(const std::string& id, Instant now) const;
  // Only once a day is known: until the first reset nothing is recorded.
  void put_off(const std::string& id, Instant now);
};

struct PromptSlot {
  std::mutex mu;
  PromptState state;
};

// Everything a block start hands to the session start.
struct PlannedBlock {
  Project project;
  Mode mode = Mode::building;
  std::string id;
  std::string name;
  std::uint64_t ends = 0;  // UNIX seconds
  bool nudge = false;
};

// The session mode of a block kind; none for `offline`.
std::optional<Mode> block_mode(BlockKind kind);

// Works out the session of block `id` in `config` at the clock's now: "No such block", or
// the offline sentence, or the project, mode and planned end.
Result<PlannedBlock> plan_block_start(const Config& config, std::string_view id, const Clock& clock);

// The `done` map's oldest kept day: the day key 60 days before `today`.
std::string done_cutoff(const date::year_month_day& today);

// Ticks `id` off for `day` (or unticks it) and prunes days before the cutoff and empty days.
void set_block_done(Config& config, const std::string& id, const std::string& day, bool done,
                    const date::year_month_day& today);

}  // namespace quellmark
