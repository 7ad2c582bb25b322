#include "config/page.hpp"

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

}  // namespace quellmark
