// Reading the answer of an event feed's poll row by row.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quellmark {

struct FeedRow {
  nlohmann::json value;  // the row, less whatever was nested too deep to be read
  bool whole = true;     // false: part of the row was nested too deep and left out
};

// The rows of a JSON array, each read on its own: a value nested deeper than any of our
// readers accepts is left out and marks only the row that holds it, so the rest of that row
// (its id) and every other row stay readable. None when the text is not a JSON array.
std::optional<std::vector<FeedRow>> read_feed_rows(std::string_view text);

}  // namespace quellmark
