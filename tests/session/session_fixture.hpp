// A TestApp on the desk the session tests share: Finder, Slack, Safari (the browser) and
// Code (the editor) running, the Dock's auto-hide off, and settings with one project.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "base/files.hpp"
#include "config/config_file.hpp"
#include "config/session_log.hpp"
#include "harness/test_app.hpp"

namespace quellmark::testing {

inline AppRef app_ref(std::string name, std::string key, std::string path) {
  AppRef r;
  r.name = std::move(name);
  r.key = std::move(key);
  r.path = std::move(path);
  return r;
}

inline Config desk_config() {
  Config c = default_config();
  c.desk.roles.editor = {app_ref("Code", "Visual Studio Code", "/Applications/Visual Studio Code.app")};
  c.desk.roles.browser = {app_ref("Safari", "Safari", "/Applications/Safari.app")};
  Project thesis;
  thesis.name = "Thesis";
  thesis.folder = "/home/u/thesis";
  thesis.url = "https://thesis.example";
  thesis.mode = Mode::building;
  thesis.daily_minutes = 120;
  c.projects = {thesis};
  c.blocks_seeded = true;
  return c;
}

class SessionTest : public ::testing::Test {
 protected:
  SessionTest() {
    t.desktop.add_app(10, "Finder", "/System/Library/CoreServices/Finder.app");
    t.desktop.add_app(11, "Slack", "/Applications/Slack.app");
    t.desktop.add_app(12, "Safari", "/Applications/Safari.app");
    t.desktop.add_app(13, "Code", "/Applications/Visual Studio Code.app");
    t.desktop.set_dock_autohide_state(false);
    EXPECT_TRUE(write_config(desk_config()));
  }

  // Pumps the main thread until `done` holds (5 s of real time at most).
  bool wait_for(const std::function<bool()>& done) {
    for (int i = 0; i < 500; ++i) {
      t.shell.pump();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Waits, without pumping the main thread, until `done` holds under `State`'s lock (5 s of
  // real time at most).
  bool wait_for_state(const std::function<bool()>& done) {
    for (int i = 0; i < 500; ++i) {
      {
        std::lock_guard lock(t.app.state.mu);
        if (done()) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // A start is under way and no session runs: a start on another thread that ends the
  // running session waits there for this (main) thread to put the desktop back.
  bool held_without_session() {
    return wait_for_state([&] { return t.app.start_in_progress.load() && !t.app.state.session; });
  }

  std::string record() {
    auto text = read_file(session_path());
    return text ? *text : std::string("<none>");
  }

  int events(const std::string& name) {
    int n = 0;
    for (const auto& [event, payload] : t.shell.events_of("main")) n += event == name;
    return n;
  }

  TestApp t;
};

}  // namespace quellmark::testing
