// The simulated desktop as a desktop that outlives the process, the way a real one outlives
// a crashed application: every change the application makes (hiding, showing, the Dock,
// the tools it runs) is written to a state file before the call returns, and a later
// harness started on the same file finds the desktop as it was left.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>

#include "platform/simulated_desktop.hpp"

namespace quellmark::harness {

class PersistedDesktop final : public Desktop, public MacTools {
 public:
  explicit PersistedDesktop(SimulatedDesktop& inner) : inner_(inner) {}

  // Keeps the desktop in `path` from now on.
  void persist_to(std::string path) {
    std::lock_guard lock(mu_);
    path_ = std::move(path);
  }
  void save() {
    std::lock_guard lock(mu_);
    if (!path_) return;
    nlohmann::json state = inner_.snapshot();
    state.erase("own_pid");
    state.erase("effects");
    const std::string tmp = *path_ + ".tmp";
    {
      std::ofstream out(tmp, std::ios::trunc);
      out << state.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    std::filesystem::rename(tmp, *path_);
  }

  Pid own_pid() const override { return inner_.own_pid(); }
  std::vector<RunningApplication> running_applications() override { return inner_.running_applications(); }
  std::optional<RunningApplication> frontmost_application() override {
    return inner_.frontmost_application();
  }
  std::optional<RunningApplication> application_with_pid(Pid pid) override {
    return inner_.application_with_pid(pid);
  }
  bool hide(Pid pid) override { return saved(inner_.hide(pid)); }
  bool unhide(Pid pid) override { return saved(inner_.unhide(pid)); }
  void set_accessory_policy() override { inner_.set_accessory_policy(); }
  bool ax_is_trusted(bool prompt) override { return inner_.ax_is_trusted(prompt); }
  AxElement ax_application(Pid pid) override { return inner_.ax_application(pid); }
  AxStatus ax_set_messaging_timeout(const AxElement& e, double s) override {
    return inner_.ax_set_messaging_timeout(e, s);
  }
  AxResult ax_copy_attribute(const AxElement& e, std::string_view a) override {
    return inner_.ax_copy_attribute(e, a);
  }
  AxStatus ax_set_bool_attribute(const AxElement& e, std::string_view a, bool v) override {
    return saved(inner_.ax_set_bool_attribute(e, a, v));
  }
  std::optional<bool> dock_get_autohide() override { return inner_.dock_get_autohide(); }
  bool dock_set_autohide(bool value) override { return saved(inner_.dock_set_autohide(value)); }
  double idle_seconds() override { return inner_.idle_seconds(); }
  std::string filesystem_root() override { return inner_.filesystem_root(); }
  ProcessResult run_tool(const std::string& program, const std::vector<std::string>& args) override {
    return saved(inner_.run_tool(program, args));
  }

 private:
  template <class T>
  T saved(T result) {
    save();
    return result;
  }

  SimulatedDesktop& inner_;
  std::mutex mu_;
  std::optional<std::string> path_;
};

}  // namespace quellmark::harness
