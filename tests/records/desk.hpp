// The desk the session tests share: Finder, Slack, Safari (the browser) and Code (the editor)
// running with the Dock's auto-hide off, and settings with one project, Thesis, on them.
#pragma once

#include <string>
#include <utility>

#include "config/config.hpp"
#include "platform/simulated_desktop.hpp"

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

inline void add_desk_apps(SimulatedDesktop& desktop) {
  desktop.add_app(10, "Finder", "/System/Library/CoreServices/Finder.app");
  desktop.add_app(11, "Slack", "/Applications/Slack.app");
  desktop.add_app(12, "Safari", "/Applications/Safari.app");
  desktop.add_app(13, "Code", "/Applications/Visual Studio Code.app");
  desktop.set_dock_autohide_state(false);
}

}  // namespace quellmark::testing
