#include "app/app_list.hpp"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "base/json.hpp"
#include "base/text.hpp"
#include "focus/desktop_control.hpp"
#include "platform/desktop.hpp"

namespace quellmark {

namespace {

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

// File names are bytes; the page gets text, with U+FFFD for what does not decode.
std::string lossy_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  for (std::size_t pos = 0; pos < bytes.size();) append_utf8(out, next_code_point(bytes, pos));
  return out;
}

// The text after the last ".", none when the only "." starts the name.
bool has_app_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "app";
}

// Stable, by the lower-cased name compared byte by byte: equal names keep folder order.
void sort_by_name(std::vector<AppRef>& apps) {
  std::vector<std::pair<std::string, AppRef>> keyed;
  keyed.reserve(apps.size());
  for (auto& a : apps) keyed.emplace_back(to_lower(a.name), std::move(a));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  apps.clear();
  for (auto& [lower, app] : keyed) apps.push_back(std::move(app));
}

}  // namespace

std::vector<std::string> application_folders(const std::string& root) {
  const char* home = std::getenv("HOME");
  const std::string h = home != nullptr && is_valid_utf8(home) ? home : "";
  return {root + "/Applications", root + "/System/Applications", root + "/System/Applications/Utilities",
          root + h + "/Applications"};
}

std::vector<AppRef> app_list_iter(const std::vector<std::string>& folders) {
  std::vector<AppRef> out;
  for (const std::string& folder : folders) {
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir) continue;
    while (const dirent* entry = ::readdir(dir.get())) {
      const std::string_view name = entry->d_name;
      if (!has_app_extension(name)) continue;
      const std::string stem = lossy_utf8(name.substr(0, name.rfind('.')));
      out.push_back({stem, stem, lossy_utf8(folder) + "/" + lossy_utf8(name)});
    }
  }
  return out;
}

std::vector<AppRef> list_apps(Desktop& desktop) {
  std::vector<AppRef> sorted = app_list_iter(application_folders(desktop.filesystem_root()));
  sort_by_name(sorted);

  // The same application in two folders sorts next to itself: keep the earlier folder's.
  std::vector<AppRef> apps;
  for (auto& a : sorted) {
    if (!apps.empty() && apps.back().key == a.key) continue;
    apps.push_back(std::move(a));
  }

  for (const RunningApp& running : running_apps(desktop)) {
    const bool listed = std::any_of(apps.begin(), apps.end(),
                                    [&](const AppRef& a) { return ascii_iequals(a.key, running.key); });
    if (!listed) apps.push_back({running.name, running.key, running.path});
  }
  sort_by_name(apps);
  return apps;
}

PageJson app_refs_json(const std::vector<AppRef>& apps) {
  // The settings' own writer: the page reads these records back into the settings.
  json::Writer w;
  w.begin_array();
  for (const AppRef& a : apps) write_value(w, a);
  w.end_array();
  return PageJson::parse(w.text());
}

}  // namespace quellmark
