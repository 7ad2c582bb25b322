// A block of the day plan as the tests write it: every day of the week unless told otherwise.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/config.hpp"

namespace quellmark {

inline Block block(std::string id, std::string name, BlockKind kind, std::string start, std::uint32_t minutes,
                   std::vector<std::uint8_t> days = {0, 1, 2, 3, 4, 5, 6},
                   std::optional<std::string> date = std::nullopt) {
  Block b;
  b.id = std::move(id);
  b.name = std::move(name);
  b.kind = kind;
  b.start = std::move(start);
  b.minutes = minutes;
  b.days = std::move(days);
  b.date = std::move(date);
  return b;
}

}  // namespace quellmark
