// The simulated desktop: an in-memory window system that stands in for macOS.
//
// It holds running applications (pid, name, bundle, activation policy, hidden), their
// windows and Accessibility element trees (titles, browser address fields, web areas),
// the front application, the Accessibility trust flag, the Dock (live auto-hide state, the
// stored `defaults` value, whether the private Dock functions exist) and the user's idle
// time. It answers the macOS tools (open, defaults, killall, ps, sips) as they behave on a
// Mac, records every effect in one chronological log, counts live element references and
// can inject errors and latency per attribute.
//
// Tests script it from C++; the executable and the test harness seed it from a JSON
// scenario (load_scenario) and show it with snapshot(). All methods are thread-safe.
//
// Scenario JSON (every key optional):
//   {
//     "own_pid": 4242,                 // this process's id (default: the real one)
//     "trusted": true,                 // Accessibility permission
//     "idle": 0.0,                     // seconds since the last input
//     "front": 12,                     // pid of the frontmost application, or null
//     "dock": {"autohide": false, "private_functions": true},
//     "apps": [                        // the workspace's order
//       {"pid": 12, "name": "Code", "bundle": "/Applications/Visual Studio Code.app",
//        "policy": "regular", "hidden": false, "exec": "/Applications/.../MacOS/Electron",
//        "info_plist": {"LSApplicationCategoryType": "public.app-category.developer-tools"},
//        "windows": [{"title": "notes.txt - Code", "focused": true, "minimized": false,
//                     "address": "https://example.com/a"}]}
//     ],
//     "installed": [{"name": "Notes", "bundle": "/System/Applications/Notes.app"}]
//   }
// "name" null or missing: the application has no localized name; "bundle" missing: no
// bundle. "info_plist" writes a real Contents/Info.plist under a private temporary root and
// the bundle path then points there (the given path appended to the root). A window's
// "address" builds a browser toolbar with an address field holding it; "tree" gives an
// element tree instead: {"role": "AXGroup", "value": "...", "title": "...",
// "children": [ ... ]}. "installed" lists what "open -a" can launch; their bundles appear
// under filesystem_root() with a drawn icon, so that the application folders list them.
// The snapshot has the same shape plus "effects", "live_references" and the Dock's
// "defaults" value and "restarts". Names and titles are outside text: dump the snapshot
// with `safe_dump` (base/json_values.hpp).
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "platform/desktop.hpp"
#include "platform/processes.hpp"

namespace quellmark {

class Clock;

class SimulatedDesktop final : public Desktop, public MacTools {
 public:
  using ElementId = std::uint64_t;

  // A simulated attribute value: monostate is a value of some other kind (a number),
  // element ids stand for elements.
  using SimValue = std::variant<std::monostate, std::string, bool, ElementId, std::vector<ElementId>>;

  struct AppSpec {
    Pid pid = 0;
    std::optional<std::string> name;
    std::optional<std::string> bundle;
    ActivationPolicy policy = ActivationPolicy::regular;
    bool hidden = false;
    std::string exec;  // what "ps -o comm=" prints; derived from the bundle when empty
  };

  SimulatedDesktop();
  ~SimulatedDesktop() override;
  SimulatedDesktop(const SimulatedDesktop&) = delete;
  SimulatedDesktop& operator=(const SimulatedDesktop&) = delete;

  // ---- Desktop ----
  Pid own_pid() const override;
  std::vector<RunningApplication> running_applications() override;
  std::optional<RunningApplication> frontmost_application() override;
  std::optional<RunningApplication> application_with_pid(Pid pid) override;
  bool hide(Pid pid) override;
  bool unhide(Pid pid) override;
  void set_accessory_policy() override;
  bool ax_is_trusted(bool prompt) override;
  AxElement ax_application(Pid pid) override;
  AxStatus ax_set_messaging_timeout(const AxElement& element, double seconds) override;
  AxResult ax_copy_attribute(const AxElement& element, std::string_view attribute) override;
  AxStatus ax_set_bool_attribute(const AxElement& element, std::string_view attribute, bool value) override;
  std::optional<bool> dock_get_autohide() override;
  bool dock_set_autohide(bool value) override;
  double idle_seconds() override;
  // The private folder that also holds the bundles of make_bundle; the installed
  // applications' bundles are written into it on the first look after they changed.
  std::string filesystem_root() override;

  // ---- MacTools: open, defaults, killall, ps, sips ----
  ProcessResult run_tool(const std::string& program, const std::vector<std::string>& args) override;

  // ---- Scripting: applications ----
  void set_own_pid(Pid pid);
  // Appends an application in workspace order (replaces one with the same pid in place).
  void add_app(const AppSpec& desc);
  void add_app(Pid pid, std::optional<std::string> name, std::optional<std::string> bundle = std::nullopt,
               ActivationPolicy policy = ActivationPolicy::regular, bool hidden = false);
  // The application quits: it leaves the workspace, its windows become invalid.
  void quit_app(Pid pid);
  void set_front(std::optional<Pid> pid);
  void set_hidden(Pid pid, bool hidden);
  // The application ignores hide requests (the call still reports acceptance).
  void refuse_hide(Pid pid, bool refuse);
  // An application that "open -a" can launch (by name or bundle path). Its bundle is
  // written under filesystem_root() (Info.plist and an icon) when the folders are looked at.
  void add_installed(const std::string& name, const std::string& bundle);
  // Uses `root` (an existing folder, not removed afterwards) as filesystem_root() and for
  // the bundles made from now on.
  void set_filesystem_root(const std::string& root);
  // Writes `<root>/<bundle>/Contents/Info.plist` with the given string entries under the
  // simulator's private temporary root and returns that bundle path.
  std::string make_bundle(const std::string& bundle, const std::map<std::string, std::string>& info);

  // ---- Scripting: windows and elements ----
  // A window (role "AXWindow") of `pid`; `focused` makes it the app's focused window.
  ElementId add_window(Pid pid, std::optional<std::string> title, bool focused = true);
  // A child element appended under `parent`.
  ElementId add_element(ElementId parent, std::string role, std::optional<std::string> value = std::nullopt);
  // A browser toolbar under `window` with an address text field at `depth` (>= 1) holding
  // `address`; returns the field's id.
  ElementId add_address_field(ElementId window, const std::string& address, int depth = 3,
                              std::string role = "AXTextField");
  void set_attribute(ElementId id, std::string attribute, SimValue value);
  void clear_attribute(ElementId id, const std::string& attribute);
  void set_title(ElementId id, std::optional<std::string> title);
  // Every call on (element, attribute) answers `status` ("*" for every attribute).
  void fail_attribute(ElementId id, const std::string& attribute, AxStatus status);
  // Calls on (element, attribute) take this long on the attached clock; beyond the
  // element's messaging timeout (6 s unless set) they answer cannot_complete after waiting
  // the timeout. Meant for a fake clock: the desktop is busy while the call waits.
  void set_latency(ElementId id, const std::string& attribute, std::chrono::milliseconds latency);
  void attach_clock(Clock* clock);  // not owned; null detaches

  // ---- Scripting: trust, idle, Dock, tools ----
  void set_trusted(bool trusted);
  void set_idle(double seconds);
  void set_dock_autohide_state(bool autohide);  // live state and stored default
  void set_dock_private_functions(bool available);
  // Answers calls of `program` whose arguments start with `args_prefix` with `result`
  // instead of modelling the tool (later scripts win).
  void script_tool(const std::string& program, std::vector<std::string> args_prefix, ProcessResult result);

  // ---- Inspection ----
  std::vector<std::string> effects() const;
  void clear_effects();
  bool is_hidden(Pid pid) const;
  bool is_running(Pid pid) const;
  std::optional<Pid> front() const;
  bool minimized(ElementId window) const;
  bool dock_autohide() const;
  std::optional<bool> dock_defaults() const;
  int dock_restarts() const;
  int trust_prompts() const;
  // Live references (handles not yet released) of one element, or of all elements.
  int live_references(ElementId id) const;
  int live_references() const;
  std::optional<double> messaging_timeout(ElementId id) const;
  std::optional<ElementId> element_id(const AxElement& element) const;

  // ---- Scenario ----
  // Replaces the whole desktop (not the effect log) with the scenario; an error sentence
  // when it is malformed (the desktop is then left unchanged).
  Status load_scenario(const nlohmann::json& scenario);
  Status load_scenario_text(std::string_view text);
  nlohmann::json snapshot() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

const char* policy_name(ActivationPolicy policy);

}  // namespace quellmark
