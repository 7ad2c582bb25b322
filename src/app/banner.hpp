// The banner: a one-line notice at the top centre of the screen that goes away by itself.
//
// Only the timer of the most recent banner may hide the window: every `show_banner`
// moves `banner_generation`, and an older timer that wakes to a different value does
// nothing, so the last banner's duration wins.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace quellmark {

struct App;
struct Monitor;

// The text of the last banner shown; replaced, never cleared.
struct BannerSlot {
  std::mutex mu;
  std::string text;
};

struct LogicalPoint {
  double x = 0;
  double y = 0;
};

// In logical pixels: the banner's width and its distance below the monitor's top.
inline constexpr double kBannerWidthPx = 640;
inline constexpr double kBannerTopPx = 40;

// Top-left corner of the banner, in logical pixels, centred across `m` and 40 below its top.
LogicalPoint banner_position(const Monitor& m);

// Stores the text, moves the generation, posts the window's show and starts the timer.
void show_banner(App& app, std::string text, std::uint64_t secs);
// Timer body: waits `secs`, then hides the window when no newer banner was shown.
void hide_banner_later(App& app, std::uint64_t secs, std::uint64_t generation);
// Main thread.
void show_banner_window(App& app, const std::string& text);
void hide_banner_window(App& app);
// The command `banner_text`: the last banner's text ("" before the first).
std::string banner_text(App& app);

}  // namespace quellmark
