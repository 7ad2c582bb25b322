/*
 * Places the focus-session windows on the desktop and takes them away again. Monitor frames are
 * turned into logical pixels, the largest monitor is picked as the target, the timer goes near its
 * bottom-right corner, and every monitor at a different position gets a cover window. Covers are
 * named "screen-<n>", and hide_overlays finds them again by that prefix.
 */
#include "app/windows.hpp"

#include "app/app.hpp"
#include "webview/context.hpp"
#include "webview/shell.hpp"

namespace quellmark {

LogicalRect logical_frame(const Monitor& m) {
  // Position and size are both divided by the scale: a monitor at x 2880 with width 2880 at scale
  // 2 becomes x 1440, w 1440.
  return {m.x / m.scale, m.y / m.scale, m.width / m.scale, m.height / m.scale};
}

std::optional<std::size_t> largest_monitor(const std::vector<Monitor>& monitors) {
  std::optional<std::size_t> best;
  double best_area = 0;
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const LogicalRect f = logical_frame(monitors[i]);
    const double area = f.w * f.h;
    // Later monitors win ties.
    if (!best || !(area < best_area)) {
      best = i;
      best_area = area;
    }
  }
  return best;
}

LogicalRect timer_frame(const Monitor& m) {
  const LogicalRect f = logical_frame(m);
  // On a 1440x900 frame at the origin this gives x 1440-236-20 = 1184 and y 900-64-110 = 726.
  return {f.x + f.w - kTimerWidthPx - 20, f.y + f.h - kTimerHeightPx - 110, kTimerWidthPx, kTimerHeightPx};
}

std::vector<Cover> plan_covers(const std::vector<Monitor>& monitors, std::size_t target) {
  std::vector<Cover> covers;
  const Monitor& t = monitors.at(target);
  for (const Monitor& m : monitors) {
    // The target itself and any monitor mirroring it share its physical position.
    if (m.x == t.x && m.y == t.y) continue;
    // Numbering follows the covers made so far, so skipped monitors leave no gaps: with three
    // monitors and target 1, the labels are screen-0 and screen-1.
    covers.push_back({"screen-" + std::to_string(covers.size()), logical_frame(m)});
  }
  return covers;
}

void arrange_session_windows(App& app, bool floating_timer, OtherScreens others) {
  Shell& shell = app.shell;
  if (!shell.has_window("main")) return;
  std::vector<Monitor> monitors = shell.available_monitors("main").value_or(std::vector<Monitor>{});
  std::optional<Monitor> target;
  std::optional<std::size_t> index = largest_monitor(monitors);
  if (index) {
    target = monitors[*index];
  } else {
    // With no monitor list, the current monitor places only the timer; the check below returns
    // before any cover is built.
    target = shell.current_monitor("main");
    if (!target) return;
  }
  if (floating_timer && shell.has_window("timer")) {
    const LogicalRect f = timer_frame(*target);
    shell.move("timer", {f.x, f.y});
    shell.show("timer");
  }
  if (others == OtherScreens::leave || !index) return;
  for (const Cover& c : plan_covers(monitors, *index)) {
    const WindowSpec cover = cover_window_spec(c.label, {c.frame.x, c.frame.y}, {c.frame.w, c.frame.h});
    if (shell.create_window(cover)) shell.resize(c.label, {c.frame.w, c.frame.h});
  }
}

void hide_overlays(App& app) {
  Shell& shell = app.shell;
  if (shell.has_window("timer")) shell.hide("timer");
  for (const std::string& label : shell.window_labels()) {
    // Matching by prefix also removes covers left from any earlier arrangement.
    if (label.starts_with("screen-")) shell.destroy(label);
  }
}

}  // namespace quellmark
