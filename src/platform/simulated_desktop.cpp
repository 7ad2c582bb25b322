/*
 * Implements SimulatedDesktop, a scripted model of running applications, accessibility elements
 * and the Dock, kept in a private Impl that holds the scene. Each public call takes the Impl mutex
 * and reads or changes the scene. Query methods answer as the desktop interface would, scripting
 * methods set up state for tests, and inspection methods show what happened. Actions with an
 * outcome append a line to the effects log, so tests can check their order as well as their
 * results. Element handles share a reference registry (refs) with its own mutex, which ties each
 * handle to the desktop that issued it.
 */
#include "platform/simulated_desktop_internal.hpp"

namespace quellmark {

// The return after the switch covers values outside the three enumerators, which a cast can
// produce.
const char* policy_name(ActivationPolicy policy) {
  switch (policy) {
    case ActivationPolicy::regular:
      return "regular";
    case ActivationPolicy::accessory:
      return "accessory";
    case ActivationPolicy::prohibited:
      return "prohibited";
  }
  return "regular";
}

// ---------------------------------------------------------------------------
// Desktop

SimulatedDesktop::SimulatedDesktop() : impl_(std::make_unique<Impl>()) {
  // The desktop starts with its own process listed as a running application, so queries about
  // own_pid find it like any other.
  AppSpec self;
  self.pid = impl_->scene.own_pid;
  self.name = "Quellmark";
  self.bundle = "/Applications/Quellmark.app";
  impl_->add_app(self);
}

SimulatedDesktop::~SimulatedDesktop() = default;

Pid SimulatedDesktop::own_pid() const {
  std::lock_guard lock(impl_->mu);
  return impl_->scene.own_pid;
}

std::vector<RunningApplication> SimulatedDesktop::running_applications() {
  std::lock_guard lock(impl_->mu);
  std::vector<RunningApplication> out;
  for (const auto& a : impl_->scene.apps) out.push_back(info_of(a));
  return out;
}

std::optional<RunningApplication> SimulatedDesktop::frontmost_application() {
  std::lock_guard lock(impl_->mu);
  // front may name a pid that has since quit, and that case counts as no frontmost application.
  if (!impl_->scene.front) return std::nullopt;
  App* a = impl_->app(*impl_->scene.front);
  if (a == nullptr) return std::nullopt;
  return info_of(*a);
}

std::optional<RunningApplication> SimulatedDesktop::application_with_pid(Pid pid) {
  std::lock_guard lock(impl_->mu);
  App* a = impl_->app(pid);
  if (a == nullptr) return std::nullopt;
  return info_of(*a);
}

bool SimulatedDesktop::hide(Pid pid) {
  std::lock_guard lock(impl_->mu);
  App* a = impl_->app(pid);
  if (a == nullptr) return false;
  // The request is logged even when the app refuses it, so tests see the attempt; a refusing app
  // keeps its state and the call still returns true.
  impl_->effect("hide " + std::to_string(pid));
  if (a->refuse_hide) return true;
  a->desc.hidden = true;
  // Hiding the frontmost app moves front to whatever next_front picks for this pid.
  if (impl_->scene.front == pid) impl_->scene.front = impl_->next_front(pid);
  return true;
}

bool SimulatedDesktop::unhide(Pid pid) {
  std::lock_guard lock(impl_->mu);
  App* a = impl_->app(pid);
  if (a == nullptr) return false;
  impl_->effect("unhide " + std::to_string(pid));
  a->desc.hidden = false;
  return true;
}

void SimulatedDesktop::set_accessory_policy() {
  std::lock_guard lock(impl_->mu);
  impl_->effect("accessory_policy");
  if (App* a = impl_->app(impl_->scene.own_pid)) a->desc.policy = ActivationPolicy::accessory;
}

bool SimulatedDesktop::ax_is_trusted(bool prompt) {
  std::lock_guard lock(impl_->mu);
  // Prompts are counted only while untrusted, and asking never changes trust itself.
  if (prompt && !impl_->scene.trusted) {
    ++impl_->prompts;
    impl_->effect("ax_prompt");
  }
  return impl_->scene.trusted;
}

AxElement SimulatedDesktop::ax_application(Pid pid) {
  std::lock_guard lock(impl_->mu);
  App* a = impl_->app(pid);
  if (a == nullptr) {
    // A dead process still gets an element; every call on it fails.
    return impl_->handle(0);
  }
  impl_->ensure_app_element(*a);
  return impl_->handle(a->element);
}

AxStatus SimulatedDesktop::ax_set_messaging_timeout(const AxElement& element, double seconds) {
  // element_id runs before the lock is taken, since it reads only the handle and the refs pointer.
  // A negative timeout is refused and zero is accepted.
  auto id = element_id(element);
  if (!id || seconds < 0) return AxStatus::illegal_argument;
  std::lock_guard lock(impl_->mu);
  Element* e = impl_->element(*id);
  if (e == nullptr) return AxStatus::invalid_element;
  e->timeout = seconds;
  return AxStatus::success;
}

AxResult SimulatedDesktop::ax_copy_attribute(const AxElement& element, std::string_view attribute) {
  auto id = element_id(element);
  if (!id) return {AxStatus::illegal_argument, {}};
  std::lock_guard lock(impl_->mu);
  // The checks run in a fixed order: a foreign handle, then trust, then a missing element, then
  // gate for this element and attribute. The first one that fails decides the status.
  if (!impl_->scene.trusted) return {AxStatus::api_disabled, {}};
  Element* e = impl_->element(*id);
  if (e == nullptr) return {AxStatus::invalid_element, {}};
  if (AxStatus s = impl_->gate(*e, attribute); s != AxStatus::success) return {s, {}};

  // Stored attributes win over the computed ones below, so a test can override even kAxChildren,
  // kAxWindows or kAxFocusedWindow.
  if (auto it = e->attrs.find(attribute); it != e->attrs.end())
    return {AxStatus::success, impl_->to_ax(it->second)};
  if (attribute == kAxChildren) {
    std::vector<AxElement> list;
    for (auto c : e->children) list.push_back(impl_->handle(c));
    return {AxStatus::success, std::move(list)};
  }
  // Application elements compute the focused window and the window list from the App record. An
  // app that has quit gives no_value for the first and an empty list for the second.
  if (e->is_app) {
    App* a = impl_->app(e->pid);
    if (attribute == kAxFocusedWindow) {
      if (a == nullptr || !a->focused) return {AxStatus::no_value, {}};
      return {AxStatus::success, impl_->handle(*a->focused)};
    }
    if (attribute == kAxWindows) {
      std::vector<AxElement> list;
      if (a != nullptr) {
        for (auto w : a->windows) list.push_back(impl_->handle(w));
      }
      return {AxStatus::success, std::move(list)};
    }
  }
  // These common attributes answer no_value when unset; any other unknown attribute is
  // attribute_unsupported.
  if (attribute == kAxTitle || attribute == kAxValue || attribute == kAxRole ||
      attribute == kAxFocusedWindow) {
    return {AxStatus::no_value, {}};
  }
  return {AxStatus::attribute_unsupported, {}};
}

AxStatus SimulatedDesktop::ax_set_bool_attribute(const AxElement& element, std::string_view attribute,
                                                 bool value) {
  auto id = element_id(element);
  if (!id) return AxStatus::illegal_argument;
  std::lock_guard lock(impl_->mu);
  if (!impl_->scene.trusted) return AxStatus::api_disabled;
  Element* e = impl_->element(*id);
  if (e == nullptr) return AxStatus::invalid_element;
  if (AxStatus s = impl_->gate(*e, attribute); s != AxStatus::success) return s;
  auto it = e->attrs.find(attribute);
  // Only an attribute already holding a bool can be set. A missing one, or one of another type, is
  // unsupported, and nothing is logged.
  if (it == e->attrs.end() || !std::holds_alternative<bool>(it->second))
    return AxStatus::attribute_unsupported;
  it->second = value;
  impl_->effect("ax_set " + std::to_string(*id) + " " + std::string(attribute) + " " +
                (value ? "true" : "false"));
  // After the effect line, minimizing also updates the model beyond the attribute through
  // minimized_changed.
  if (attribute == kAxMinimized) impl_->minimized_changed(*e, *id, value);
  return AxStatus::success;
}

std::optional<bool> SimulatedDesktop::dock_get_autohide() {
  std::lock_guard lock(impl_->mu);
  // Without the private Dock functions both calls fail: the getter gives nullopt, and the setter
  // returns false and changes nothing.
  if (!impl_->scene.dock_private) return std::nullopt;
  return impl_->scene.dock_live;
}

bool SimulatedDesktop::dock_set_autohide(bool value) {
  std::lock_guard lock(impl_->mu);
  if (!impl_->scene.dock_private) return false;
  impl_->scene.dock_live = value;
  // Setting through the desktop updates both the live state and the stored defaults value, as the
  // scripting setter below does.
  impl_->scene.dock_defaults = value;
  impl_->effect(std::string("dock_autohide ") + (value ? "true" : "false"));
  return true;
}

double SimulatedDesktop::idle_seconds() {
  std::lock_guard lock(impl_->mu);
  return impl_->scene.idle;
}

// ---------------------------------------------------------------------------
// Scripting

void SimulatedDesktop::set_own_pid(Pid pid) {
  std::lock_guard lock(impl_->mu);
  // The self app's recorded pid moves with own_pid.
  if (App* self = impl_->app(impl_->scene.own_pid)) self->desc.pid = pid;
  impl_->scene.own_pid = pid;
}

void SimulatedDesktop::add_app(const AppSpec& desc) {
  std::lock_guard lock(impl_->mu);
  impl_->add_app(desc);
}

void SimulatedDesktop::add_app(Pid pid, std::optional<std::string> name, std::optional<std::string> bundle,
                               ActivationPolicy policy, bool hidden) {
  AppSpec desc;
  desc.pid = pid;
  desc.name = std::move(name);
  desc.bundle = std::move(bundle);
  desc.policy = policy;
  desc.hidden = hidden;
  add_app(desc);
}

void SimulatedDesktop::quit_app(Pid pid) {
  std::lock_guard lock(impl_->mu);
  impl_->remove_app(pid);
}

void SimulatedDesktop::set_front(std::optional<Pid> pid) {
  std::lock_guard lock(impl_->mu);
  impl_->scene.front = pid;
}

void SimulatedDesktop::set_hidden(Pid pid, bool hidden) {
  std::lock_guard lock(impl_->mu);
  if (App* a = impl_->app(pid)) a->desc.hidden = hidden;
}

void SimulatedDesktop::refuse_hide(Pid pid, bool refuse) {
  std::lock_guard lock(impl_->mu);
  if (App* a = impl_->app(pid)) a->refuse_hide = refuse;
}

void SimulatedDesktop::add_installed(const std::string& name, const std::string& bundle) {
  std::lock_guard lock(impl_->mu);
  impl_->scene.installed.emplace_back(name, bundle);
  impl_->installed_changed = true;
}

void SimulatedDesktop::set_filesystem_root(const std::string& root) {
  std::lock_guard lock(impl_->mu);
  impl_->custom_root = root;
  impl_->installed_changed = true;
}

std::string SimulatedDesktop::filesystem_root() {
  std::lock_guard lock(impl_->mu);
  auto r = impl_->root();
  impl_->materialize_installed();
  return strip_slashes(r.string());
}

std::string SimulatedDesktop::make_bundle(const std::string& bundle,
                                          const std::map<std::string, std::string>& info) {
  std::lock_guard lock(impl_->mu);
  return impl_->make_bundle(bundle, info);
}

SimulatedDesktop::ElementId SimulatedDesktop::add_window(Pid pid, std::optional<std::string> title,
                                                         bool focused) {
  std::lock_guard lock(impl_->mu);
  return impl_->add_window(pid, std::move(title), focused);
}

SimulatedDesktop::ElementId SimulatedDesktop::add_element(ElementId parent, std::string role,
                                                          std::optional<std::string> value) {
  std::lock_guard lock(impl_->mu);
  return impl_->add_child(parent, std::move(role), std::move(value));
}

SimulatedDesktop::ElementId SimulatedDesktop::add_address_field(ElementId window, const std::string& address,
                                                                int depth, std::string role) {
  std::lock_guard lock(impl_->mu);
  return impl_->add_address_field(window, address, depth, std::move(role));
}

void SimulatedDesktop::set_attribute(ElementId id, std::string attribute, SimValue value) {
  std::lock_guard lock(impl_->mu);
  // Replaces any earlier value; an unknown id is ignored, as in the other scripting setters here.
  if (Element* e = impl_->element(id)) e->attrs[std::move(attribute)] = std::move(value);
}

void SimulatedDesktop::clear_attribute(ElementId id, const std::string& attribute) {
  std::lock_guard lock(impl_->mu);
  if (Element* e = impl_->element(id)) {
    if (auto it = e->attrs.find(attribute); it != e->attrs.end()) e->attrs.erase(it);
  }
}

// No lock is held here, because the two public setters it calls each take the non-recursive mutex
// themselves.
void SimulatedDesktop::set_title(ElementId id, std::optional<std::string> title) {
  if (title) {
    set_attribute(id, std::string(kAxTitle), *title);
  } else {
    clear_attribute(id, std::string(kAxTitle));
  }
}

void SimulatedDesktop::fail_attribute(ElementId id, const std::string& attribute, AxStatus status) {
  std::lock_guard lock(impl_->mu);
  if (Element* e = impl_->element(id)) {
    // Passing success clears a scripted failure instead of storing it.
    if (status == AxStatus::success) {
      if (auto it = e->fail.find(attribute); it != e->fail.end()) e->fail.erase(it);
    } else {
      e->fail[attribute] = status;
    }
  }
}

void SimulatedDesktop::set_latency(ElementId id, const std::string& attribute,
                                   std::chrono::milliseconds latency) {
  std::lock_guard lock(impl_->mu);
  if (Element* e = impl_->element(id)) e->latency[attribute] = latency;
}

void SimulatedDesktop::attach_clock(Clock* clock) {
  std::lock_guard lock(impl_->mu);
  impl_->clock = clock;
}

void SimulatedDesktop::set_trusted(bool trusted) {
  std::lock_guard lock(impl_->mu);
  impl_->scene.trusted = trusted;
}

void SimulatedDesktop::set_idle(double seconds) {
  std::lock_guard lock(impl_->mu);
  impl_->scene.idle = seconds;
}

void SimulatedDesktop::set_dock_autohide_state(bool autohide) {
  std::lock_guard lock(impl_->mu);
  impl_->scene.dock_live = autohide;
  impl_->scene.dock_defaults = autohide;
}

void SimulatedDesktop::set_dock_private_functions(bool available) {
  std::lock_guard lock(impl_->mu);
  impl_->scene.dock_private = available;
}

void SimulatedDesktop::script_tool(const std::string& program, std::vector<std::string> args_prefix,
                                   ProcessResult result) {
  std::lock_guard lock(impl_->mu);
  // Scripts accumulate in order; adding one never replaces an earlier one.
  impl_->scripts.push_back(ScriptedTool{program, std::move(args_prefix), std::move(result)});
}

// ---------------------------------------------------------------------------
// Inspection

std::vector<std::string> SimulatedDesktop::effects() const {
  std::lock_guard lock(impl_->mu);
  return impl_->effects;
}

void SimulatedDesktop::clear_effects() {
  std::lock_guard lock(impl_->mu);
  impl_->effects.clear();
}

bool SimulatedDesktop::is_hidden(Pid pid) const {
  std::lock_guard lock(impl_->mu);
  App* a = impl_->app(pid);
  return a != nullptr && a->desc.hidden;
}

bool SimulatedDesktop::is_running(Pid pid) const {
  std::lock_guard lock(impl_->mu);
  return impl_->app(pid) != nullptr;
}

std::optional<Pid> SimulatedDesktop::front() const {
  std::lock_guard lock(impl_->mu);
  return impl_->scene.front;
}

bool SimulatedDesktop::minimized(ElementId window) const {
  std::lock_guard lock(impl_->mu);
  Element* e = impl_->element(window);
  if (e == nullptr) return false;
  auto it = e->attrs.find(kAxMinimized);
  // Minimized only when the attribute holds exactly the bool true; a missing attribute or one of
  // another type reads false.
  return it != e->attrs.end() && it->second == SimValue(true);
}

bool SimulatedDesktop::dock_autohide() const {
  std::lock_guard lock(impl_->mu);
  return impl_->scene.dock_live;
}

std::optional<bool> SimulatedDesktop::dock_defaults() const {
  std::lock_guard lock(impl_->mu);
  return impl_->scene.dock_defaults;
}

int SimulatedDesktop::dock_restarts() const {
  std::lock_guard lock(impl_->mu);
  return impl_->scene.restarts;
}

int SimulatedDesktop::trust_prompts() const {
  std::lock_guard lock(impl_->mu);
  return impl_->prompts;
}

int SimulatedDesktop::live_references(ElementId id) const {
  // Reference counts live in refs under its own mutex, not mu, so they are read without the scene
  // lock.
  std::lock_guard lock(impl_->refs->mu);
  auto it = impl_->refs->live.find(id);
  return it == impl_->refs->live.end() ? 0 : it->second;
}

int SimulatedDesktop::live_references() const {
  std::lock_guard lock(impl_->refs->mu);
  int n = 0;
  for (const auto& [id, count] : impl_->refs->live) n += count;
  return n;
}

std::optional<double> SimulatedDesktop::messaging_timeout(ElementId id) const {
  std::lock_guard lock(impl_->mu);
  Element* e = impl_->element(id);
  // nullopt both for an unknown element and for one whose timeout was never set.
  return e == nullptr ? std::nullopt : e->timeout;
}

std::optional<SimulatedDesktop::ElementId> SimulatedDesktop::element_id(const AxElement& element) const {
  // A handle of another type fails the cast, and one from another desktop carries a different refs
  // registry; both give nullopt, which the ax_ methods turn into illegal_argument.
  const auto* h = dynamic_cast<const SimHandle*>(element.get());
  if (h == nullptr || h->refs != impl_->refs) return std::nullopt;
  return h->id;
}

}  // namespace quellmark
