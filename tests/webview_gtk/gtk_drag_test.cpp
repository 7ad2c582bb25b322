// A press on a drag region moves the window (the timer pill's handle), and a window built
// visible at a position opens there: real pointer events
// through XTest (xdotool) on a page under a display. Skipped without a display or xdotool.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "webview/context.hpp"
#include "webview/gtk/gtk_shell.hpp"
#include "webview_gtk/run_deadline.hpp"
#include "webview_gtk/test_pages.hpp"

namespace quellmark {
namespace {

TEST(GtkDrag, APressOnADragRegionMovesTheWindow) {
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is missing";
  std::string error;
  GtkShellOptions options;
  options.identifier = "app.quellmark.test";
  auto shell = GtkShell::create(options, error);
  if (!shell) GTEST_SKIP() << "no display: " << error;
  Shell& s = *shell;
  std::mutex mu;
  std::condition_variable changed;
  int releases = 0;  // mouseup events the page reported

  const std::string page = R"HTML(<!doctype html><html><body style="margin:0">
<div id="pill" data-quellmark-drag-region style="position:fixed;inset:0;background:#333">
<button id="b" style="position:absolute;right:0;top:0;width:40px;height:40px">x</button></div>
<script>addEventListener('load', () => window.__QUELLMARK__.invoke('ready', {}));
addEventListener('mouseup', () => window.__QUELLMARK__.invoke('released', {}));</script></body></html>)HTML";
  const testing::TestPages pages({{"/index.html", page}});
  AppContext context = build_context();
  context.files = pages.files();
  context.windows.clear();
  // Built at run time, visible at once at its place, as a cover window is.
  WindowSpec pill = cover_window_spec("screen-0", {100, 100}, {236, 64});

  // Where the shell has the window now (read on the main thread); nowhere once the loop has
  // stopped answering (the run has ended).
  auto position = [&] {
    auto at = std::make_shared<std::promise<LogicalPosition>>();
    std::future<LogicalPosition> read = at->get_future();
    const bool posted = s.run_on_main([&s, at] {
      const auto state = s.window_state("screen-0");
      at->set_value(state ? state->position : LogicalPosition{-1, -1});
    });
    if (!posted || read.wait_for(std::chrono::seconds(5)) != std::future_status::ready)
      return LogicalPosition{-1, -1};
    return read.get();
  };
  // Polls until `done` holds; the count only ends a test that would otherwise wait for good.
  auto eventually = [](auto done) {
    for (int i = 0; i < 500; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };
  auto xdotool = [](const std::string& args) { return std::system(("xdotool " + args).c_str()) == 0; };

  bool placed = false, pressed = false, dragged = false;
  LogicalPosition after_button{}, after_drag{};
  // The pointer's work runs beside the loop and is waited for before the test ends, however
  // the run ended: nothing of it outlives what it uses.
  std::jthread worker;
  ShellHooks hooks;
  hooks.on_command = [&](Call call) {
    const std::string command = call.command;
    call.reply.ok(nullptr);
    if (command == "released") {
      std::lock_guard lock(mu);
      ++releases;
      changed.notify_all();
    }
    if (command != "ready" || worker.joinable()) return;
    worker = std::jthread([&] {
      auto released = [&](int n) {
        std::unique_lock lock(mu);
        return changed.wait_for(lock, std::chrono::seconds(30), [&] { return releases >= n; });
      };
      placed = eventually([&] {
        const LogicalPosition p = position();
        return p.x == 100 && p.y == 100;
      });
      // A press on the button (no drag region) moves nothing: the page has seen the button
      // let go before the place is read.
      pressed = xdotool("mousemove 316 110 mousedown 1 mousemove 336 150 mousemove 356 190 mouseup 1") &&
                released(1);
      after_button = position();
      // A press on the pill's background drags the window along. The window follows the
      // pointer once the drag has begun (which the page asks for when it hears the press):
      // small steps until it does, then on to the end.
      int step = 0;
      dragged = xdotool("mousemove 130 130 mousedown 1") && eventually([&] {
                  step = step % 20 + 1;
                  xdotool("mousemove " + std::to_string(130 + step) + " " + std::to_string(130 + step));
                  return position().x > 100;
                }) &&
                xdotool("mousemove 230 230") && eventually([&] { return position().x >= 190; }) &&
                xdotool("mouseup 1");
      after_drag = position();
      if (!dragged) xdotool("mouseup 1");  // no button left held for what comes next
      s.run_on_main([&] { s.request_exit(0); });
    });
  };
  hooks.setup = [&]() -> Status {
    s.create_window(pill);
    return {};
  };
  shell->set_hooks(hooks);
  const testing::RunDeadline deadline(s, std::chrono::seconds(60), 3);
  ASSERT_EQ(shell->run(context), 0);
  EXPECT_TRUE(placed) << "the window did not open at its place";
  EXPECT_TRUE(pressed) << "the page did not hear the button let go";
  EXPECT_EQ(after_button.x, 100);
  EXPECT_EQ(after_button.y, 100);
  EXPECT_TRUE(dragged) << "the window did not follow the pointer";
  EXPECT_GT(after_drag.x, 150) << "the window did not follow the pointer";
  EXPECT_GT(after_drag.y, 150);
}

}  // namespace
}  // namespace quellmark
