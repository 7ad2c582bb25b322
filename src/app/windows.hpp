// Dressing the desktop for a focus session: the floating timer on the largest monitor and
// a cover window ("screen-<n>") on every other one; and taking both away again.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "config/config.hpp"

namespace quellmark {

struct App;
struct Monitor;

// The floating timer's size in logical pixels.
inline constexpr double kTimerWidthPx = 236;
inline constexpr double kTimerHeightPx = 64;

struct LogicalRect {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
};

// The monitor's frame in logical pixels.
LogicalRect logical_frame(const Monitor& m);
// The index of the monitor with the largest logical area, the later one on a tie;
// absent for an empty list.
std::optional<std::size_t> largest_monitor(const std::vector<Monitor>& monitors);
// The floating timer's top-left corner: 20 from the right edge, 110 from the bottom.
LogicalRect timer_frame(const Monitor& m);

// One cover to build: its label and frame.
struct Cover {
  std::string label;
  LogicalRect frame;
};
// The covers for every monitor but the target and its mirrors, numbered from 0.
std::vector<Cover> plan_covers(const std::vector<Monitor>& monitors, std::size_t target);

// Main thread: places and shows the timer (when `floating_timer`) and builds the covers
// (unless `others` is `leave`). Window failures are ignored.
void arrange_session_windows(App& app, bool floating_timer, OtherScreens others);
// Main thread: hides the timer and destroys every cover.
void hide_overlays(App& app);

}  // namespace quellmark
