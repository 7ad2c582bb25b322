// The slow step of the sync pass: the profile row, the daily target, the day plan as block
// rows, and the incoming partner requests, each kept in step with the back-end on its own.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/config.hpp"

namespace quellmark {

struct App;

// Runs the four steps with the pass's access token; failures only leave their record as it
// was, so that the next refresh tries again.
void refresh_profile(App& app, const std::string& token);

// The back-end row of one block (keys alphabetical, without `updated_at`), or none when the
// block has no name, no id, or neither a weekday nor a date.
std::optional<nlohmann::json> block_row(const Block& block, const std::string& user_id);

// The ids of the rows for an `in.(...)` filter: each double-quoted with `\` and `"`
// escaped, joined with commas, the whole percent-encoded for the query.
std::string quoted_row_ids(const std::vector<nlohmann::json>& rows);

// The request rows (objects with a text id) not yet offered as a card, in answer order.
std::vector<nlohmann::json> unseen_requests(const nlohmann::json& answer,
                                            const std::vector<std::string>& carded);

}  // namespace quellmark
