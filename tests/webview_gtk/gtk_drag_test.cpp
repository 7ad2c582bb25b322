// A press on a drag region moves the window (the timer pill's handle), and a window built
// visible at a position opens there: real pointer events
// through XTest (xdotool) on a page under a display. Skipped without a display or xdotool.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "webview/context.hpp"
#include "webview/gtk/gtk_shell.hpp"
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

  const std::string page = R"HTML(<!doctype html><html><body style="margin:0">
<div id="pill" data-quellmark-drag-region style="position:fixed;inset:0;background:#333">
<button id="b" style="position:absolute;right:0;top:0;width:40px;height:40px">x</button></div>
<script>addEventListener('load', () => window.__QUELLMARK__.invoke('ready', {})); </script></body></html>)HTML";
  const testing::TestPages pages({{"/index.html", page}});
  AppContext context = build_context();
  context.files = pages.files();
  context.windows.clear();
  // Built at run time, visible at once at its place, as a cover window is.
  WindowSpec pill = cover_window_spec("screen-0", {100, 100}, {236, 64});

  LogicalPosition before{}, after_button{}, after_drag{};
  ShellHooks hooks;
  hooks.on_command = [&](Call call) {
    call.reply.ok(nullptr);
    if (call.command != "ready") return;
    std::thread([&] {
      auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); };
      pause();
      s.run_on_main([&] { before = s.window_state("screen-0")->position; });
      // A press on the button (no drag region) moves nothing.
      std::system("xdotool mousemove 316 110 mousedown 1 mousemove 336 150 mousemove 356 190 mouseup 1");
      pause();
      s.run_on_main([&] { after_button = s.window_state("screen-0")->position; });
      // A press on the pill's background drags the window along.
      std::system(
          "xdotool mousemove 130 130 mousedown 1 sleep 0.3 mousemove 180 180 sleep 0.2 mousemove 230 230 "
          "sleep 0.2 mouseup 1");
      pause();
      s.run_on_main([&] {
        after_drag = s.window_state("screen-0")->position;
        s.request_exit(0);
      });
    }).detach();
  };
  hooks.setup = [&]() -> Status {
    s.create_window(pill);
    std::thread([&] {
      std::this_thread::sleep_for(std::chrono::seconds(60));
      s.request_exit(3);
    }).detach();
    return {};
  };
  shell->set_hooks(hooks);
  ASSERT_EQ(shell->run(context), 0);
  EXPECT_EQ(before.x, 100);
  EXPECT_EQ(before.y, 100);
  EXPECT_EQ(after_button.x, 100);
  EXPECT_EQ(after_button.y, 100);
  EXPECT_GT(after_drag.x, 150) << "the window did not follow the pointer";
  EXPECT_GT(after_drag.y, 150);
}

}  // namespace
}  // namespace quellmark
