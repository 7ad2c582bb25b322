// The page's answers to the distraction watch and the start prompt, and the two lists the
// settings view shows: today's distraction minutes and the hosts no rule could classify.
// All run on the main thread and hold the watch lock only for short spans.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "config/config.hpp"

namespace quellmark {

struct App;

// Seconds as the minutes the page shows: rounded to the nearest minute, halves up.
std::uint64_t shown_minutes(double secs);

// A distraction card's button: "snooze" (5 minutes of quiet), "break" (half an hour),
// "close" (move the distraction away), "fine" (file the site as no distraction). Any
// other text only ends the quiet.
void watch_action(App& app, const std::string& action);

// A start card's answer: "later" (ask again in half an hour) or "not_today".
void prompt_answer(App& app, const std::string& answer);

// Today's minutes per label, labels with 0 minutes left out.
std::map<std::string, std::uint64_t> watch_today(App& app);

// Unfiled hosts with their minutes today, in host order (hosts filed meanwhile and 0-minute
// hosts left out).
std::vector<std::pair<std::string, std::uint64_t>> watch_unsorted(App& app);

// Files a host under a category in the settings, forgets it as unsorted and tells the
// pages. The settings' write error when they cannot be saved.
Status sort_host(App& app, const std::string& host, Category category);

}  // namespace quellmark
