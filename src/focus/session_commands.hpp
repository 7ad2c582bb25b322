// What the page, the tray and the card window do to a running session: start one on a
// project, pause it, grant a ten-minute allowance, ask for the allowance and end cards,
// and let it run on after its block.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "config/config.hpp"

namespace quellmark {

struct App;

inline constexpr const char* kAllowedBanner = "Allowed for 10 minutes";
inline constexpr std::uint64_t kAllowedBannerSecs = 4;
// How long an allowance lets anything pass; logged in whole minutes.
inline constexpr std::chrono::minutes kAllowance{10};

// A session on the settings' project of that name (byte for byte), else on a bare project;
// the mode is always the one given. Returns once the start thread runs.
Status start_session(App& app, const std::string& project, Mode mode);

// Pauses or resumes; clears the tray title so the next pass sends it again, refreshes the
// tray and tells the page (also without a session).
void set_paused(App& app, bool paused);

// Ten minutes without judging, logged in allowances.jsonl; nothing without a session.
void session_allow(App& app, const std::string& reason);

// The `allow` card, when a session runs.
void session_request_allow(App& app);

// The `end` card for the running session.
void request_end_card(App& app);

// The session goes on without its block.
void block_keep_going(App& app);

}  // namespace quellmark
