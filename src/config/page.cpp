#include "config/page.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "base/json.hpp"
#include "config/config_file.hpp"

namespace quellmark {

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  std::string out = "invalid args `";
  out += key;
  out += "` for command `";
  out += command;
  out += "`: ";
  out += reason;
  return out;
}

std::string missing_key(std::string_view command, std::string_view key) {
  std::string out = "command ";
  out += command;
  out += " missing required key ";
  out += key;
  return out;
}

std::string get_config() {
  return config_page_json(load_config());
}

Result<Config> read_config_value(const nlohmann::json& value) {
  auto tree = json::from_nlohmann(value);
  if (!tree) return std::move(tree).take_error();
  return json::read<Config>(*tree);
}

namespace {

// Takes into `page` every entry of `file` that differs from `base`, a removed one included.
template <class Map>
void keep_changed_entries(Map& page, const Map& base, const Map& file) {
  auto keep = [&](const std::string& key) {
    auto was = base.find(key);
    auto now = file.find(key);
    if (was == base.end() && now == file.end()) return;
    if (was != base.end() && now != file.end() && was->second == now->second) return;
    if (now == file.end())
      page.erase(key);
    else
      page.insert_or_assign(key, now->second);
  };
  for (const auto& entry : base) keep(entry.first);
  for (const auto& entry : file) keep(entry.first);
}

const Project* project_named(const std::vector<Project>& projects, const std::string& name) {
  auto it = std::find_if(projects.begin(), projects.end(), [&](const Project& p) { return p.name == name; });
  return it == projects.end() ? nullptr : &*it;
}

void keep_native_writes(Config& page, const Config& base, const Config& file) {
  keep_changed_entries(page.done, base.done, file.done);
  keep_changed_entries(page.watch.sites, base.watch.sites, file.watch.sites);
  // A note is written to the first project of its name; a project the page's copy did not have yet had none.
  for (Project& project : page.projects) {
    const Project* now = project_named(file.projects, project.name);
    if (!now) continue;
    const Project* was = project_named(base.projects, project.name);
    const std::optional<std::string> seen = was ? was->resume_note : std::nullopt;
    if (now->resume_note != seen) project.resume_note = now->resume_note;
  }
}

}  // namespace

Status save_page_config(const Config& page, const std::optional<Config>& base) {
  if (!base) return write_config(page);
  return update_config([&](Config& written) {
    written = page;
    // A file that does not read holds nothing the page could undo.
    if (auto file = read_config_file()) keep_native_writes(written, *base, *file);
    return true;
  });
}

}  // namespace quellmark
