// Internals of the simulated desktop, shared by its source files only.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "base/text.hpp"
#include "platform/clock.hpp"
#include "platform/plist.hpp"
#include "platform/png_resize.hpp"
#include "platform/simulated_desktop.hpp"

namespace quellmark {
namespace sim_detail {

using ElementId = SimulatedDesktop::ElementId;
using SimValue = SimulatedDesktop::SimValue;
using AppSpec = SimulatedDesktop::AppSpec;

// Live reference counts per element; shared with the handles so that a handle may
// outlive the simulator.
struct RefTable {
  std::mutex mu;
  std::map<ElementId, int> live;
};

struct SimHandle final : AxHandle {
  SimHandle(ElementId i, std::shared_ptr<RefTable> t) : id(i), refs(std::move(t)) {}
  ~SimHandle() override {
    std::lock_guard lock(refs->mu);
    auto it = refs->live.find(id);
    if (it != refs->live.end() && --it->second <= 0) refs->live.erase(it);
  }
  ElementId id;
  std::shared_ptr<RefTable> refs;
};

struct Element {
  Pid pid = 0;
  std::optional<ElementId> parent;
  std::vector<ElementId> children;
  std::map<std::string, SimValue, std::less<>> attrs;
  std::map<std::string, AxStatus, std::less<>> fail;
  std::map<std::string, std::chrono::milliseconds, std::less<>> latency;
  std::optional<double> timeout;
  bool is_app = false;
  bool is_window = false;
};

struct App {
  SimulatedDesktop::AppSpec desc;
  std::vector<ElementId> windows;
  std::optional<ElementId> focused;
  bool refuse_hide = false;
  ElementId element = 0;
};

// Everything a scenario replaces.
struct Scene {
  Pid own_pid = static_cast<Pid>(::getpid());
  std::vector<App> apps;
  std::vector<std::pair<std::string, std::string>> installed;  // name, bundle
  std::optional<Pid> front;
  std::map<ElementId, Element> elements;
  bool trusted = true;
  double idle = 0;
  bool dock_live = false;
  std::optional<bool> dock_defaults;
  bool dock_private = true;
  int restarts = 0;
};

struct ScriptedTool {
  std::string program;
  std::vector<std::string> prefix;
  ProcessResult result;
};

inline std::string strip_slashes(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

inline ProcessResult exited(int code, std::string out = {}) {
  ProcessResult r;
  r.started = true;
  r.exited_normally = true;
  r.exit_code = code;
  r.out = std::move(out);
  return r;
}

inline std::string default_exec(const SimulatedDesktop::AppSpec& s) {
  if (s.bundle && !s.bundle->empty())
    return strip_slashes(*s.bundle) + "/Contents/MacOS/" + file_stem(*s.bundle);
  return "/usr/local/bin/" + (s.name && !s.name->empty() ? *s.name : std::string("app"));
}

inline RunningApplication info_of(const App& a) {
  RunningApplication r;
  r.pid = a.desc.pid;
  r.localized_name = a.desc.name;
  r.bundle_path = a.desc.bundle;
  r.policy = a.desc.policy;
  r.hidden = a.desc.hidden;
  return r;
}

// The folder that holds one desktop's bundles (their Info.plist files), made on demand:
// "<data folder>/simulated-bundles/<pid>-XXXXXX". Empty when it cannot be made. Folders
// that processes which are gone left behind are removed first.
std::filesystem::path make_bundle_root();
// False for a bundle path with a ".." component, which would lead out of the folder above.
bool bundle_path_stays_inside(const std::string& bundle);
// Removes a folder of make_bundle_root, and their common parent once it is empty.
void remove_bundle_root(const std::filesystem::path& root);
// Writes an application icon to `file`: an icon container (.icns) holding one 128-pixel
// PNG, drawn from `seed` (a colour and a grain of its own per application). False on failure.
bool write_drawn_icon(const std::filesystem::path& file, std::string_view seed);

}  // namespace sim_detail

using namespace sim_detail;

struct SimulatedDesktop::Impl {
  mutable std::mutex mu;
  std::shared_ptr<RefTable> refs = std::make_shared<RefTable>();
  Scene scene;
  ElementId next_id = 1;
  Pid next_pid = 70000;
  std::vector<std::string> effects;
  std::vector<ScriptedTool> scripts;
  int prompts = 0;
  Clock* clock = nullptr;
  std::filesystem::path bundle_root;
  std::filesystem::path custom_root;  // a test's folder, used instead of bundle_root
  // The installed applications' bundles on disk, and whether they still match the scene.
  std::vector<std::filesystem::path> materialized;
  bool installed_changed = true;

  ~Impl() { remove_bundle_root(bundle_root); }

  void effect(std::string e) { effects.push_back(std::move(e)); }

  App* app(Pid pid) {
    for (auto& a : scene.apps) {
      if (a.desc.pid == pid) return &a;
    }
    return nullptr;
  }

  Element* element(ElementId id) {
    auto it = scene.elements.find(id);
    return it == scene.elements.end() ? nullptr : &it->second;
  }

  AxElement handle(ElementId id) {
    {
      std::lock_guard lock(refs->mu);
      ++refs->live[id];
    }
    return std::make_shared<SimHandle>(id, refs);
  }

  ElementId new_element(Pid pid, std::optional<ElementId> parent) {
    ElementId id = next_id++;
    Element e;
    e.pid = pid;
    e.parent = parent;
    scene.elements.emplace(id, std::move(e));
    if (parent) {
      if (auto* p = element(*parent)) p->children.push_back(id);
    }
    return id;
  }

  void ensure_app_element(App& a) {
    if (a.element != 0 && element(a.element) != nullptr) return;
    a.element = new_element(a.desc.pid, std::nullopt);
    auto& e = *element(a.element);
    e.is_app = true;
    e.attrs["AXRole"] = std::string("AXApplication");
    if (a.desc.name) e.attrs["AXTitle"] = *a.desc.name;
  }

  void erase_tree(ElementId id) {
    auto* e = element(id);
    if (e == nullptr) return;
    auto children = e->children;
    for (auto c : children) erase_tree(c);
    scene.elements.erase(id);
  }

  void add_app(const AppSpec& desc) {
    AppSpec s = desc;
    if (s.exec.empty()) s.exec = default_exec(s);
    if (App* existing = app(s.pid)) {
      existing->desc = s;
      return;
    }
    App a;
    a.desc = s;
    scene.apps.push_back(std::move(a));
  }

  void remove_app(Pid pid) {
    auto it =
        std::find_if(scene.apps.begin(), scene.apps.end(), [&](const App& a) { return a.desc.pid == pid; });
    if (it == scene.apps.end()) return;
    for (auto w : it->windows) erase_tree(w);
    if (it->element != 0) erase_tree(it->element);
    scene.apps.erase(it);
    if (scene.front == pid) scene.front = next_front(pid);
  }

  // When the front application goes away, the next visible regular one comes forward.
  std::optional<Pid> next_front(Pid leaving) {
    for (const auto& a : scene.apps) {
      if (a.desc.pid != leaving && !a.desc.hidden && a.desc.policy == ActivationPolicy::regular)
        return a.desc.pid;
    }
    return std::nullopt;
  }

  ElementId add_window(Pid pid, std::optional<std::string> title, bool focused) {
    ElementId id = new_element(pid, std::nullopt);
    auto& e = *element(id);
    e.is_window = true;
    e.attrs["AXRole"] = std::string("AXWindow");
    if (title) e.attrs["AXTitle"] = *title;
    e.attrs["AXMinimized"] = false;
    if (App* a = app(pid)) {
      a->windows.push_back(id);
      if (focused) a->focused = id;
    }
    return id;
  }

  ElementId add_child(ElementId parent, std::string role, std::optional<std::string> value) {
    Pid pid = 0;
    if (auto* p = element(parent)) pid = p->pid;
    ElementId id = new_element(pid, parent);
    auto& e = *element(id);
    e.attrs["AXRole"] = std::move(role);
    if (value) e.attrs["AXValue"] = *value;
    return id;
  }

  ElementId add_address_field(ElementId window, const std::string& address, int depth, std::string role) {
    ElementId parent = window;
    for (int d = 1; d < std::max(depth, 1); ++d)
      parent = add_child(parent, d == 1 ? "AXToolbar" : "AXGroup", {});
    return add_child(parent, std::move(role), address);
  }

  AxValue to_ax(const SimValue& v) {
    if (auto* s = std::get_if<std::string>(&v)) return *s;
    if (auto* b = std::get_if<bool>(&v)) return *b;
    if (auto* id = std::get_if<ElementId>(&v)) return handle(*id);
    if (auto* ids = std::get_if<std::vector<ElementId>>(&v)) {
      std::vector<AxElement> list;
      for (auto i : *ids) list.push_back(handle(i));
      return list;
    }
    return std::monostate{};
  }

  // Injected failures and latency of one call; a status other than success ends it.
  AxStatus gate(Element& e, std::string_view attribute) {
    auto f = e.fail.find(attribute);
    if (f == e.fail.end()) f = e.fail.find("*");
    auto l = e.latency.find(attribute);
    if (l == e.latency.end()) l = e.latency.find("*");
    if (l != e.latency.end() && clock != nullptr) {
      const double timeout = e.timeout.value_or(6.0);
      const auto limit =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(timeout));
      if (l->second > limit) {
        clock->sleep_for(limit);
        return AxStatus::cannot_complete;
      }
      clock->sleep_for(l->second);
    }
    if (f != e.fail.end()) return f->second;
    return AxStatus::success;
  }

  void minimized_changed(Element& e, ElementId id, bool value) {
    App* a = app(e.pid);
    if (a == nullptr || !value || a->focused != id) return;
    a->focused.reset();
    for (auto w : a->windows) {
      auto* we = element(w);
      if (we == nullptr || w == id) continue;
      auto m = we->attrs.find("AXMinimized");
      if (m == we->attrs.end() || m->second != SimValue(true)) {
        a->focused = w;
        break;
      }
    }
  }

  ProcessResult open_tool(const std::vector<std::string>& args);
  ProcessResult ps_tool(const std::vector<std::string>& args);
  ProcessResult defaults_tool(const std::vector<std::string>& args);
  ProcessResult killall_tool(const std::vector<std::string>& args);
  ProcessResult sips_tool(const std::vector<std::string>& args);

  // Made on the first bundle only: most desktops never write a file.
  std::filesystem::path root() {
    if (!custom_root.empty()) return custom_root;
    if (bundle_root.empty()) bundle_root = make_bundle_root();
    return bundle_root;
  }

  // The bundle path below the root, "" when it would lead out of it.
  std::filesystem::path rooted(const std::string& bundle) {
    auto r = root();
    if (r.empty() || !bundle_path_stays_inside(bundle)) return {};
    std::string rel = bundle;
    while (!rel.empty() && rel.front() == '/') rel.erase(rel.begin());
    return r / rel;
  }

  // A bundle path names a bundle as given or as it lies below the root (the application
  // folders list the rooted form).
  bool same_bundle(const std::string& bundle, const std::string& target) {
    const std::string t = strip_slashes(target);
    if (strip_slashes(bundle) == t) return true;
    if (custom_root.empty() && bundle_root.empty()) return false;
    auto r = rooted(bundle);
    return !r.empty() && strip_slashes(r.string()) == t;
  }

  // Brings the installed applications' bundles on disk in line with the scene.
  void materialize_installed() {
    if (!installed_changed) return;
    installed_changed = false;
    std::vector<std::filesystem::path> now;
    for (const auto& [name, bundle] : scene.installed) {
      auto path = rooted(bundle);
      if (path.empty()) continue;
      write_info_plist(path.string(), {{"CFBundleName", name}, {"CFBundleIconFile", "AppIcon"}});
      write_drawn_icon(path / "Contents" / "Resources" / "AppIcon.icns", name);
      now.push_back(path);
    }
    for (const auto& old : materialized) {
      if (std::find(now.begin(), now.end(), old) != now.end()) continue;
      std::error_code ec;
      std::filesystem::remove_all(old, ec);
    }
    materialized = std::move(now);
  }

  std::string make_bundle(const std::string& bundle, const std::map<std::string, std::string>& info) {
    // The path is outside text (a scenario): it must not lead out of the private root.
    auto path = rooted(bundle);
    if (path.empty()) return bundle;
    write_info_plist(path.string(), info);
    return path.string();
  }

  Status load(const nlohmann::json& j);
  // Swaps `s` (the new scene) in and fills it; `s` then holds the old scene. Throws on a
  // value of the wrong type.
  void load_into(const nlohmann::json& j, Pid own, std::optional<Pid> front, Scene& s);
  void tree_from_json(ElementId parent, const nlohmann::json& node);
  nlohmann::json tree_json(ElementId id) const;
};

}  // namespace quellmark
