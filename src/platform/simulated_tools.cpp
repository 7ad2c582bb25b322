/*
 * Answers the command-line tools the engine runs by acting on the simulated scene instead of
 * starting processes. run_tool logs each call as an effect and returns the result of the newest
 * registered script whose program and argument prefix match. Failing that, it hands off to a
 * handler per program, and an unknown program gets a default result. The handlers change the scene
 * under the lock run_tool holds and record what they did as further effects.
 */
#include "platform/simulated_desktop_internal.hpp"

namespace quellmark {

// ---------------------------------------------------------------------------
// The macOS tools

ProcessResult SimulatedDesktop::run_tool(const std::string& program, const std::vector<std::string>& args) {
  std::lock_guard lock(impl_->mu);
  std::string line = "exec " + program;
  for (const auto& a : args) line += " " + a;
  impl_->effect(std::move(line));
  // Walked newest first, so a script registered later overrides an earlier one for the same
  // program and prefix; an empty prefix matches any arguments.
  for (auto it = impl_->scripts.rbegin(); it != impl_->scripts.rend(); ++it) {
    if (it->program != program || it->prefix.size() > args.size()) continue;
    if (std::equal(it->prefix.begin(), it->prefix.end(), args.begin())) return it->result;
  }
  if (program == "/usr/bin/open") return impl_->open_tool(args);
  if (program == "/bin/ps") return impl_->ps_tool(args);
  if (program == "/usr/bin/defaults") return impl_->defaults_tool(args);
  if (program == "/usr/bin/killall") return impl_->killall_tool(args);
  if (program == "/usr/bin/sips") return impl_->sips_tool(args);
  return {};
}

ProcessResult SimulatedDesktop::Impl::open_tool(const std::vector<std::string>& args) {
  bool background = false;
  std::optional<std::string> app_arg;
  std::vector<std::string> rest;
  bool options_done = false;
  // "--" ends option parsing, so a later "-g" is an operand. A -a with no following value, or any
  // unknown dash option before "--", exits 1.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!options_done && a == "--") {
      options_done = true;
    } else if (!options_done && a == "-a") {
      if (i + 1 >= args.size()) return exited(1);
      app_arg = args[++i];
    } else if (!options_done && a == "-g") {
      background = true;
    } else if (!options_done && !a.empty() && a[0] == '-') {
      return exited(1);  // an option this model does not know
    } else {
      rest.push_back(a);
    }
  }
  std::string target;
  if (app_arg) {
    target = *app_arg;
  } else {
    for (const auto& r : rest) {
      const std::string path = strip_slashes(r);
      // Trailing slashes are stripped only for this test: "Foo.app/" qualifies and target keeps
      // the slash, while a bare ".app" is too short.
      if (path.size() > 4 && path.ends_with(".app")) {
        target = r;
        break;
      }
    }
    if (target.empty()) return exited(1);
  }

  // A running application first, by bundle path or by name (the way open -a looks it up).
  const bool by_path = target.find('/') != std::string::npos;
  auto is_target = [&](const std::optional<std::string>& name, const std::optional<std::string>& bundle) {
    if (by_path) return bundle && same_bundle(*bundle, target);
    return (name && ascii_iequals(*name, target)) || (bundle && ascii_iequals(file_stem(*bundle), target));
  };
  App* found = nullptr;
  for (auto& a : scene.apps) {
    if (is_target(a.desc.name, a.desc.bundle)) {
      found = &a;
      break;
    }
  }
  // If the app is not running, the first matching installed entry is launched under the next
  // simulated pid and logged as a launch.
  if (found == nullptr) {
    for (const auto& [name, bundle] : scene.installed) {
      if (!is_target(name, bundle)) continue;
      AppSpec desc;
      desc.pid = next_pid++;
      desc.name = name;
      desc.bundle = bundle;
      add_app(desc);
      found = app(desc.pid);
      effect("launch " + std::to_string(desc.pid) + " " + name);
      break;
    }
  }
  if (found == nullptr) return exited(1);
  if (found->desc.hidden) {
    found->desc.hidden = false;
    effect("unhide " + std::to_string(found->desc.pid));
  }
  // -g still unhides a hidden app but leaves the front app unchanged.
  if (!background && scene.front != found->desc.pid) {
    scene.front = found->desc.pid;
    effect("activate " + std::to_string(found->desc.pid));
  }
  return exited(0);
}

ProcessResult SimulatedDesktop::Impl::ps_tool(const std::vector<std::string>& args) {
  // Only the form the engine uses: ps -p <pid> -o comm=
  std::optional<long long> pid;
  bool comm = false;
  // Scans pairs, so a -p or -o in last position is ignored. The whole value must parse as a
  // decimal number, so "12x" or an empty value leaves pid unset, and a later -p overrides an
  // earlier one.
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "-p") {
      char* end = nullptr;
      long long v = std::strtoll(args[i + 1].c_str(), &end, 10);
      if (end != nullptr && *end == '\0' && !args[i + 1].empty()) pid = v;
    }
    if (args[i] == "-o" && args[i + 1] == "comm=") comm = true;
  }
  if (!pid || !comm) return exited(1);
  for (const auto& a : scene.apps) {
    // Prints the app's exec path, which is empty for apps loaded without one.
    if (a.desc.pid == *pid) return exited(0, a.desc.exec + "\n");
  }
  return exited(1);
}

ProcessResult SimulatedDesktop::Impl::defaults_tool(const std::vector<std::string>& args) {
  const bool dock_key = args.size() >= 3 && args[1] == "com.apple.dock" && args[2] == "autohide";
  if (args.size() == 3 && args[0] == "read" && dock_key) {
    if (!scene.dock_defaults) return exited(1);
    return exited(0, *scene.dock_defaults ? "1\n" : "0\n");
  }
  if (args.size() == 5 && args[0] == "write" && dock_key && (args[3] == "-bool" || args[3] == "-boolean")) {
    const std::string& v = args[4];
    if (v == "true" || v == "TRUE" || v == "yes" || v == "YES" || v == "1") {
      // Only the stored default changes; the Dock's live setting follows it when killall Dock
      // restarts the Dock.
      scene.dock_defaults = true;
    } else if (v == "false" || v == "FALSE" || v == "no" || v == "NO" || v == "0") {
      scene.dock_defaults = false;
    } else {
      return exited(1);
    }
    return exited(0);
  }
  return exited(1);
}

ProcessResult SimulatedDesktop::Impl::killall_tool(const std::vector<std::string>& args) {
  if (args.size() != 1) return exited(1);
  if (args[0] == "Dock") {
    // The Dock restarts and picks up its stored setting.
    if (scene.dock_defaults) scene.dock_live = *scene.dock_defaults;
    ++scene.restarts;
    effect("dock_restart");
    return exited(0);
  }
  // Victims are collected first so that remove_app does not change scene.apps while it is being
  // walked. An exec without a slash gives rfind npos, and npos + 1 is 0, so the whole exec is
  // compared.
  std::vector<Pid> victims;
  for (const auto& a : scene.apps) {
    const std::string base = a.desc.exec.substr(a.desc.exec.rfind('/') + 1);
    if (base == args[0] || (a.desc.name && *a.desc.name == args[0])) victims.push_back(a.desc.pid);
  }
  for (auto pid : victims) {
    remove_app(pid);
    effect("quit " + std::to_string(pid));
  }
  return exited(victims.empty() ? 1 : 0);
}

ProcessResult SimulatedDesktop::Impl::sips_tool(const std::vector<std::string>& args) {
  // sips -s format png -Z <max> <source> --out <target>
  std::optional<int> max_side;
  std::string source, target;
  bool png = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-s" && i + 2 < args.size()) {
      if (args[i + 1] != "format" || args[i + 2] != "png") return exited(1);
      png = true;
      i += 2;
    } else if (a == "-Z" && i + 1 < args.size()) {
      // atoi gives 0 for text that is not a number, and that still counts as a given size.
      max_side = std::atoi(args[++i].c_str());
    } else if (a == "--out" && i + 1 < args.size()) {
      target = args[++i];
    } else if (!a.empty() && a[0] == '-') {
      return exited(1);
    } else {
      // Each non-option word replaces the previous one, so the last one becomes the source.
      source = a;
    }
  }
  if (!png || !max_side || source.empty() || target.empty()) return exited(1);
  if (!convert_icon_to_png(source, target, *max_side)) return exited(1);
  return exited(0, source + "\n  " + target + "\n");
}

}  // namespace quellmark
