// The desktop seam: the raw calls the focus engine makes to the window system.
//
// One method per primitive call (running applications, hide/unhide, Accessibility
// elements and attributes, the private Dock functions, idle time). Every rule built on
// them (which apps to list, how they are named, restore order, the Dock's tool fallback)
// lives in portable code above this interface (focus/desktop_control.hpp), so it runs and
// is tested against SimulatedDesktop on every platform.
//
// Thread safety: every method may be called from any thread (start threads, the watch
// thread, the main thread); implementations synchronize internally.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quellmark {

using Pid = std::int32_t;

enum class ActivationPolicy { regular, accessory, prohibited };

// A snapshot of one running application as the workspace reports it.
struct RunningApplication {
  Pid pid = 0;
  std::optional<std::string> localized_name;  // absent when the system has none
  std::optional<std::string> bundle_path;     // path of the bundle's URL; absent when it has none
  ActivationPolicy policy = ActivationPolicy::regular;
  bool hidden = false;
};

// One reference to an Accessibility element. Every handle object stands for one retained
// reference; dropping the last shared_ptr to it releases that reference exactly once
// (from any thread). Copying the shared_ptr shares the same reference.
struct AxHandle {
  virtual ~AxHandle() = default;
};
using AxElement = std::shared_ptr<const AxHandle>;

// The error statuses of Accessibility calls that callers tell apart.
enum class AxStatus {
  success,
  failure,
  illegal_argument,
  invalid_element,
  cannot_complete,  // the messaging timeout passed without an answer
  attribute_unsupported,
  no_value,
  api_disabled,  // the process is not trusted for Accessibility
  not_implemented,
};

// An attribute value: text, boolean, one element, a list of elements, or a value of some
// other kind (monostate) that callers treat as "not what I asked for".
using AxValue = std::variant<std::monostate, std::string, bool, AxElement, std::vector<AxElement>>;

struct AxResult {
  AxStatus status = AxStatus::failure;
  AxValue value;  // monostate unless status is success

  bool ok() const { return status == AxStatus::success; }
  const std::string* text() const { return ok() ? std::get_if<std::string>(&value) : nullptr; }
  const bool* boolean() const { return ok() ? std::get_if<bool>(&value) : nullptr; }
  const AxElement* element() const { return ok() ? std::get_if<AxElement>(&value) : nullptr; }
  const std::vector<AxElement>* elements() const {
    return ok() ? std::get_if<std::vector<AxElement>>(&value) : nullptr;
  }
};

// Accessibility names used across the engine.
inline constexpr std::string_view kAxFocusedWindow = "AXFocusedWindow";
inline constexpr std::string_view kAxTitle = "AXTitle";
inline constexpr std::string_view kAxRole = "AXRole";
inline constexpr std::string_view kAxValue = "AXValue";
inline constexpr std::string_view kAxChildren = "AXChildren";
inline constexpr std::string_view kAxMinimized = "AXMinimized";
inline constexpr std::string_view kAxWindows = "AXWindows";

class Desktop {
 public:
  virtual ~Desktop() = default;

  // This process's id (getpid on a real desktop).
  virtual Pid own_pid() const = 0;

  // The workspace's running applications, in the workspace's own order.
  virtual std::vector<RunningApplication> running_applications() = 0;
  // The frontmost application; absent when the workspace reports none.
  virtual std::optional<RunningApplication> frontmost_application() = 0;
  // Looks up a running application by process id; absent when none runs with it.
  virtual std::optional<RunningApplication> application_with_pid(Pid pid) = 0;
  // Asks the application to hide / unhide. The result says whether the request was
  // accepted; callers are free to ignore it.
  virtual bool hide(Pid pid) = 0;
  virtual bool unhide(Pid pid) = 0;
  // Makes this process an accessory application (no Dock icon, no menu bar).
  virtual void set_accessory_policy() = 0;

  // Whether this process may use Accessibility; with `prompt`, the system asks the user
  // to grant it when it is missing.
  virtual bool ax_is_trusted(bool prompt) = 0;
  // The Accessibility element of an application (never null).
  virtual AxElement ax_application(Pid pid) = 0;
  // Sets how long calls on `element` wait for the application's answer.
  virtual AxStatus ax_set_messaging_timeout(const AxElement& element, double seconds) = 0;
  // Copies one attribute's value.
  virtual AxResult ax_copy_attribute(const AxElement& element, std::string_view attribute) = 0;
  // Sets a boolean attribute (for windows: "AXMinimized").
  virtual AxStatus ax_set_bool_attribute(const AxElement& element, std::string_view attribute,
                                         bool value) = 0;

  // The private Dock functions, looked up at every call. Absent / false when the
  // function cannot be found on this system.
  virtual std::optional<bool> dock_get_autohide() = 0;
  virtual bool dock_set_autohide(bool value) = 0;

  // Seconds since the last input event of the user.
  virtual double idle_seconds() = 0;

  // The folder that stands for "/" when the system's fixed folders are looked up
  // ("/Applications", "/System/Applications", a home folder's "Applications"): a path
  // without a trailing "/", prepended to those paths. Empty on a real desktop, where they
  // are used as they are.
  virtual std::string filesystem_root() = 0;
};

}  // namespace quellmark
