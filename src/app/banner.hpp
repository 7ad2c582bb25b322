// The banner's presentation: a one-line notice at the top centre of the screen. The engine
// shows it through focus/companions.hpp, which keeps its text and its timer.
#pragma once

#include <string>

#include "focus/companions.hpp"

namespace quellmark {

struct App;
struct Monitor;

struct LogicalPoint {
  double x = 0;
  double y = 0;
};

// In logical pixels: the banner's width and its distance below the monitor's top.
inline constexpr double kBannerWidthPx = 640;
inline constexpr double kBannerTopPx = 40;

// Top-left corner of the banner, in logical pixels, centred across `m` and 40 below its top.
LogicalPoint banner_position(const Monitor& m);

// Main thread.
void show_banner_window(App& app, const std::string& text);
void hide_banner_window(App& app);

}  // namespace quellmark
