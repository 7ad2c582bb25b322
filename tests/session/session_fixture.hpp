// A TestApp on the desk the session tests share (records/desk.hpp).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "base/files.hpp"
#include "config/config_file.hpp"
#include "config/session_log.hpp"
#include "harness/test_app.hpp"
#include "records/desk.hpp"

namespace quellmark::testing {

class SessionTest : public ::testing::Test {
 protected:
  SessionTest() {
    add_desk_apps(t.desktop);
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
