// The whole session log as a copy, for tests that compare or index it.
#pragma once

#include <ostream>
#include <vector>

#include "config/session_log.hpp"

namespace quellmark {

inline std::vector<Entry> load_log() {
  return *load_log_shared();
}

// An entry in a failure message: its line.
inline void PrintTo(const Entry& entry, std::ostream* os) {
  *os << log_line(entry);
}

}  // namespace quellmark
