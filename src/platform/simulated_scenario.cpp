/*
 * Loads a JSON scenario into the simulated desktop's scene and renders the scene back as JSON.
 * load checks the fields it can and returns an error before changing anything. Only then does
 * load_into swap in an empty scene and fill it with the own app, the listed apps with their
 * windows and element trees, and the installed list. If the JSON library throws while filling, the
 * old scene, held in load_into's argument, is put back. snapshot and tree_json walk the scene
 * under the same mutex that load_scenario takes.
 */
#include "platform/simulated_desktop_internal.hpp"

#include "base/json_nesting.hpp"

namespace quellmark {

// ---------------------------------------------------------------------------
// Scenario and snapshot

namespace {

using Json = nlohmann::json;

// Absent and null both give none and leave error alone. A present non-string overwrites error,
// which callers share across several keys and test once afterwards, so only the last bad key's
// message survives.
std::optional<std::string> opt_text(const Json& j, const char* key, std::string& error) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) {
    error = std::string("\"") + key + "\" must be a string";
    return std::nullopt;
  }
  return it->get<std::string>();
}

// The bundle an app with an "info_plist" gets: its own, else one named after the app.
std::string plist_bundle(const std::optional<std::string>& name, const std::optional<std::string>& bundle) {
  // For example, name "Notes" with no bundle gives /Applications/Notes.app, and neither gives
  // /Applications/App.app.
  return bundle.value_or("/Applications/" + name.value_or("App") + ".app");
}

std::optional<ActivationPolicy> parse_policy(const std::string& s) {
  if (s == "regular") return ActivationPolicy::regular;
  if (s == "accessory") return ActivationPolicy::accessory;
  if (s == "prohibited") return ActivationPolicy::prohibited;
  return std::nullopt;
}

// Accepts only a JSON integer from 0 to 2147483647. For -1 or 2147483648 it returns false and
// leaves out unchanged, so the caller's default stays in place.
bool pid_value(const Json& j, Pid& out) {
  if (!j.is_number_integer()) return false;
  auto v = j.get<long long>();
  if (v < 0 || v > 0x7fffffffLL) return false;
  out = static_cast<Pid>(v);
  return true;
}

}  // namespace

// Builds one element per JSON node. The role defaults to AXGroup, and a value or title that is not
// a string is ignored rather than rejected. Child entries that are not objects are skipped, and
// object children recurse with the new element as parent.
void SimulatedDesktop::Impl::tree_from_json(ElementId parent, const Json& node) {
  std::string role = node.value("role", std::string("AXGroup"));
  std::optional<std::string> value;
  if (auto it = node.find("value"); it != node.end() && it->is_string()) value = it->get<std::string>();
  ElementId id = add_child(parent, role, value);
  if (auto it = node.find("title"); it != node.end() && it->is_string()) {
    element(id)->attrs["AXTitle"] = it->get<std::string>();
  }
  if (auto it = node.find("children"); it != node.end() && it->is_array()) {
    for (const auto& c : *it) {
      if (c.is_object()) tree_from_json(id, c);
    }
  }
}

Status SimulatedDesktop::Impl::load(const Json& j) {
  if (!j.is_object()) return Error{"The scenario must be a JSON object."};
  // Validate everything first so that a bad scenario changes nothing.
  std::string error;
  // The real process id is the default; a present, non-null own_pid replaces it only if it passes
  // pid_value.
  Pid own = static_cast<Pid>(::getpid());
  if (auto it = j.find("own_pid"); it != j.end() && !it->is_null() && !pid_value(*it, own)) {
    return Error{"\"own_pid\" must be a process id."};
  }
  std::optional<Pid> front;
  if (auto it = j.find("front"); it != j.end() && !it->is_null()) {
    Pid p = 0;
    if (!pid_value(*it, p)) return Error{"\"front\" must be a process id or null."};
    front = p;
  }
  auto apps_it = j.find("apps");
  if (apps_it != j.end() && !apps_it->is_array()) return Error{"\"apps\" must be an array."};
  if (apps_it != j.end()) {
    for (const auto& a : *apps_it) {
      Pid p = 0;
      // value with a null default turns a missing pid into null, which pid_value rejects like any
      // other non-integer.
      if (!a.is_object() || !pid_value(a.value("pid", Json()), p))
        return Error{"Every app needs an integer \"pid\"."};
      opt_text(a, "name", error);
      opt_text(a, "bundle", error);
      opt_text(a, "exec", error);
      if (!error.empty()) return Error{error};
      if (auto pol = a.find("policy");
          pol != a.end() && (!pol->is_string() || !parse_policy(pol->get<std::string>()))) {
        return Error{"\"policy\" must be regular, accessory or prohibited."};
      }
      if (auto w = a.find("windows"); w != a.end() && !w->is_array())
        return Error{"\"windows\" must be an array."};
      // Only apps with an info_plist are checked, because only their path is handed to make_bundle
      // during loading.
      if (a.contains("info_plist") &&
          !bundle_path_stays_inside(plist_bundle(opt_text(a, "name", error), opt_text(a, "bundle", error)))) {
        return Error{"A bundle with an \"info_plist\" may not name a \"..\" folder."};
      }
    }
  }
  if (auto it = j.find("idle"); it != j.end() && !it->is_number()) return Error{"\"idle\" must be a number."};

  // Keys this validation does not inspect, such as trusted, hidden, focused or minimized, are read
  // with json::value, which throws on a wrong type. For example, "trusted": "yes" ends up in the
  // catch below.
  Scene s;
  try {
    load_into(j, own, front, s);
  } catch (const std::exception&) {
    scene = std::move(s);  // the old scene back
    return Error{"The scenario is malformed: a value has the wrong type."};
  }
  return {};
}

void SimulatedDesktop::Impl::load_into(const Json& j, Pid own, std::optional<Pid> front, Scene& s) {
  // From here on `s` holds the old scene (for the caller to put back on a throw); element
  // ids keep counting, so handles of the old scene never name a new element.
  std::swap(scene, s);
  std::string error;
  auto apps_it = j.find("apps");
  scene.own_pid = own;
  scene.front = front;
  scene.trusted = j.value("trusted", true);
  scene.idle = j.value("idle", 0.0);
  if (auto d = j.find("dock"); d != j.end() && d->is_object()) {
    if (auto a = d->find("autohide"); a != d->end() && a->is_boolean()) {
      scene.dock_live = a->get<bool>();
      scene.dock_defaults = scene.dock_live;
    }
    scene.dock_private = d->value("private_functions", true);
  }

  AppSpec self;
  self.pid = own;
  self.name = "Quellmark";
  self.bundle = "/Applications/Quellmark.app";
  add_app(self);
  if (apps_it != j.end()) {
    for (const auto& a : *apps_it) {
      AppSpec desc;
      // The ignored pid_value result and the unchecked dereference of parse_policy below rely on
      // load having already rejected bad pids and unknown policy names.
      pid_value(a["pid"], desc.pid);
      desc.name = opt_text(a, "name", error);
      desc.bundle = opt_text(a, "bundle", error);
      desc.exec = opt_text(a, "exec", error).value_or("");
      if (auto pol = a.find("policy"); pol != a.end()) desc.policy = *parse_policy(pol->get<std::string>());
      desc.hidden = a.value("hidden", false);
      if (auto info = a.find("info_plist"); info != a.end() && info->is_object()) {
        std::map<std::string, std::string> entries;
        for (const auto& [k, v] : info->items()) {
          if (v.is_string()) entries[k] = v.get<std::string>();
        }
        // Only string values of the plist are kept. The path passed in is the one load checked
        // with bundle_path_stays_inside, and the returned path replaces desc.bundle.
        desc.bundle = make_bundle(plist_bundle(desc.name, desc.bundle), entries);
      }
      add_app(desc);
      if (auto w = a.find("windows"); w != a.end()) {
        bool any_focused = false;
        for (const auto& win : *w) {
          if (!win.is_object()) continue;
          std::optional<std::string> title;
          if (auto t = win.find("title"); t != win.end() && t->is_string()) title = t->get<std::string>();
          const bool focused = win.value("focused", false);
          ElementId id = add_window(desc.pid, title, focused);
          any_focused = any_focused || focused;
          if (win.value("minimized", false)) element(id)->attrs["AXMinimized"] = true;
          if (auto addr = win.find("address"); addr != win.end() && addr->is_string()) {
            add_address_field(id, addr->get<std::string>(), 3, "AXTextField");
          }
          if (auto tree = win.find("tree"); tree != win.end() && tree->is_object()) tree_from_json(id, *tree);
        }
        // When no window was marked focused, the app's first window becomes its focused one; an
        // app with no windows is left as it is.
        App* created = app(desc.pid);
        if (!any_focused && created != nullptr && !created->windows.empty())
          created->focused = created->windows.front();
      }
    }
  }
  // Set on every load, even when the scenario lists no installed apps.
  installed_changed = true;
  if (auto inst = j.find("installed"); inst != j.end() && inst->is_array()) {
    for (const auto& i : *inst) {
      // Entries without both a string name and a string bundle are dropped silently rather than
      // failing the load.
      if (i.is_object() && i.contains("name") && i["name"].is_string() && i.contains("bundle") &&
          i["bundle"].is_string()) {
        scene.installed.emplace_back(i["name"].get<std::string>(), i["bundle"].get<std::string>());
      }
    }
  }
}

Status SimulatedDesktop::load_scenario(const nlohmann::json& scenario) {
  std::lock_guard lock(impl_->mu);
  return impl_->load(scenario);
}

Status SimulatedDesktop::load_scenario_text(std::string_view text) {
  // A parse failure yields a discarded value rather than an exception, so it is reported here
  // before load_scenario takes the lock.
  Json j = parse_outside_json(text);
  if (j.is_discarded()) return Error{"The scenario is not valid JSON."};
  return load_scenario(j);
}

Json SimulatedDesktop::Impl::tree_json(ElementId id) const {
  auto it = scene.elements.find(id);
  // A dangling id becomes JSON null, which snapshot uses to drop windows whose element no longer
  // exists.
  if (it == scene.elements.end()) return nullptr;
  const Element& e = it->second;
  Json out = Json::object();
  out["id"] = id;
  // Only string and boolean attributes are written; any other alternative of the attribute variant
  // is left out.
  for (const auto& [k, v] : e.attrs) {
    if (auto* s = std::get_if<std::string>(&v)) out[k] = *s;
    if (auto* b = std::get_if<bool>(&v)) out[k] = *b;
  }
  if (!e.children.empty()) {
    out["children"] = Json::array();
    for (auto c : e.children) out["children"].push_back(tree_json(c));
  }
  return out;
}

// Reads everything under the scene mutex. The reference total is summed while also holding the
// reference registry's own mutex, which is taken inside the first.
nlohmann::json SimulatedDesktop::snapshot() const {
  std::lock_guard lock(impl_->mu);
  const Scene& s = impl_->scene;
  Json out = Json::object();
  out["own_pid"] = s.own_pid;
  out["front"] = s.front ? Json(*s.front) : Json(nullptr);
  out["trusted"] = s.trusted;
  out["idle"] = s.idle;
  out["dock"] = {{"autohide", s.dock_live},
                 {"defaults", s.dock_defaults ? Json(*s.dock_defaults) : Json(nullptr)},
                 {"private_functions", s.dock_private},
                 {"restarts", s.restarts}};
  Json apps = Json::array();
  for (const auto& a : s.apps) {
    Json ja = {{"pid", a.desc.pid},
               {"name", a.desc.name ? Json(*a.desc.name) : Json(nullptr)},
               {"bundle", a.desc.bundle ? Json(*a.desc.bundle) : Json(nullptr)},
               {"policy", policy_name(a.desc.policy)},
               {"hidden", a.desc.hidden},
               {"exec", a.desc.exec}};
    Json windows = Json::array();
    for (auto w : a.windows) {
      Json jw = impl_->tree_json(w);
      if (jw.is_null()) continue;
      // focused is derived rather than stored on the element: it is true only for the window the
      // app records as focused.
      jw["focused"] = a.focused == w;
      windows.push_back(std::move(jw));
    }
    ja["windows"] = std::move(windows);
    apps.push_back(std::move(ja));
  }
  out["apps"] = std::move(apps);
  Json installed = Json::array();
  for (const auto& [name, bundle] : s.installed) installed.push_back({{"name", name}, {"bundle", bundle}});
  out["installed"] = std::move(installed);
  out["effects"] = impl_->effects;
  {
    std::lock_guard refs(impl_->refs->mu);
    int n = 0;
    // Sums the counts across all ids, so two references to one element count as two.
    for (const auto& [id, count] : impl_->refs->live) n += count;
    out["live_references"] = n;
  }
  return out;
}

}  // namespace quellmark
