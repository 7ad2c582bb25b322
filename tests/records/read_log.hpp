// The whole session log as a copy, for tests that compare or index it.
#pragma once

#include <vector>

#include "config/session_log.hpp"

namespace quellmark {

inline std::vector<Entry> load_log() {
  return *load_log_shared();
}

}  // namespace quellmark
