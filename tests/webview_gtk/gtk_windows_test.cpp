// Window operations of the real shell under a display (skipped without one): the declared
// windows exist hidden, shows and hides map and unmap, a vetoed close hides instead of
// destroying, destroying raises no close request, and the monitors are reported physical.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "webview/context.hpp"
#include "webview/gtk/gtk_shell.hpp"

namespace quellmark {
namespace {

// Drives every window call from the setup hook and checks the results only after the run has
// ended, with the close and destroy events collected in the order the shell raised them.
TEST(GtkWindows, OperationsAndHooks) {
  std::string error;
  GtkShellOptions options;
  options.identifier = "app.quellmark.test";
  auto shell = GtkShell::create(options, error);
  if (!shell) GTEST_SKIP() << "no display: " << error;
  Shell& s = *shell;

  std::vector<std::string> events;
  std::vector<std::string> failures;
  bool ran_on_main = false;
  // ASSERT macros need a function returning void, and setup returns a Status, so each check
  // records its name here and the list is compared with empty after the run.
  auto expect = [&](bool ok, const char* what) {
    if (!ok) failures.push_back(what);
  };
  ShellHooks hooks;
  // Returning true after hiding "main" vetoes its close, so it stays alive; every other label
  // returns false and its close goes on to destroy it.
  hooks.on_window_event = [&](const std::string& label, WindowEvent e) {
    events.push_back((e == WindowEvent::CloseRequested ? "close " : "destroyed ") + label);
    if (e == WindowEvent::CloseRequested && label == "main") {
      s.hide(label);
      return true;
    }
    return false;
  };
  hooks.setup = [&]() -> Status {
    expect(s.window_labels() == std::vector<std::string>{"main", "banner", "card", "timer"},
           "declared order");
    for (const auto& label : s.window_labels()) expect(!s.window_state(label)->visible, "created hidden");
    expect(s.show("main") && s.window_state("main")->visible, "show maps");
    expect(s.hide("main") && !s.window_state("main")->visible, "hide unmaps");
    // The shell rounds to the nearest pixel: 100.4 becomes 100 and 120.6 becomes 121.
    expect(s.move("timer", {100.4, 120.6}), "move");
    auto timer = s.window_state("timer");
    expect(timer->position.x == 100 && timer->position.y == 121, "move rounds only in the shell");
    expect(timer->size.width == 236 && timer->size.height == 64, "timer size");
    auto monitors = s.available_monitors("main");
    expect(monitors && monitors->size() == 1 && (*monitors)[0].width > 0 && (*monitors)[0].scale == 1,
           "monitor list");
    expect(s.current_monitor("banner").has_value(), "a hidden window knows its monitor");
    expect(s.create_window(cover_window_spec("screen-0", {0, 0}, {1920, 1080})), "cover built");
    expect(s.window_state("screen-0")->visible, "cover visible at creation");
    // A second window under a label that is already taken is refused.
    expect(!s.create_window(cover_window_spec("screen-0", {0, 0}, {10, 10})), "labels are unique");
    s.show("main");
    // Only "close main" is raised here, with no "destroyed main", because the hook hid the window
    // and vetoed the close.
    expect(s.request_close("main") && s.has_window("main") && !s.window_state("main")->visible,
           "a vetoed close hides");
    expect(s.request_close("screen-0") && !s.has_window("screen-0"), "an unvetoed close destroys");
    expect(s.create_window(cover_window_spec("screen-1", {0, 0}, {100, 100})), "second cover");
    // Destroying directly raises "destroyed screen-1" but no close request, as the expected events
    // show.
    expect(s.destroy("screen-1") && !s.has_window("screen-1"), "destroy");
    expect(!s.show("screen-1") && !s.emit_to("screen-1", "x", nullptr), "gone windows refuse work");
    // Work posted by another thread before the loop runs still runs on the main thread.
    std::thread([&] {
      // The join only waits for the work to be posted; the lambda itself runs later on the main
      // loop, and its request_exit(0) is what ends the run.
      s.run_on_main([&] {
        ran_on_main = s.is_main_thread();
        s.request_exit(0);
      });
    }).join();
    return {};
  };
  shell->set_hooks(hooks);
  // 0 is the code passed to request_exit by the posted work.
  EXPECT_EQ(shell->run(build_context()), 0);
  EXPECT_EQ(failures, std::vector<std::string>{});
  EXPECT_TRUE(ran_on_main);
  EXPECT_EQ(events, (std::vector<std::string>{"close main", "close screen-0", "destroyed screen-0",
                                              "destroyed screen-1"}));
}

}  // namespace
}  // namespace quellmark
