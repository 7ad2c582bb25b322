// The child's side of a process that stops at each of its steps (see paused_child.hpp): it
// writes the step's name as a line and waits for one byte before going on.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string_view>

namespace quellmark::testing {

inline void pause_at_step(std::string_view step) {
  std::printf("%.*s\n", static_cast<int>(step.size()), step.data());
  std::fflush(stdout);
  char go = 0;
  if (::read(0, &go, 1) != 1) return;  // no one listening: carry on
}

}  // namespace quellmark::testing
