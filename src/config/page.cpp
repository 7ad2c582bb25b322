#include "config/page.hpp"

#include <nlohmann/json.hpp>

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
// The member `key` of the call's arguments, or the missing-key answer.
Result<const nlohmann::json*> arg(const nlohmann::json& args, std::string_view key,
                                  std::string_view command) {
  if (args.is_object()) {
    auto it = args.find(key);
    if (it != args.end()) return &*it;
  }
  return Error{invalid_args(key, command, missing_key(command, key))};
}
}  // namespace

Result<Config> config_arg(const nlohmann::json& args) {
  static constexpr std::string_view key = "config", command = "save_config";
  auto value = arg(args, key, command);
  if (!value) return std::move(value).take_error();
  auto config = read_config_value(**value);
  if (!config) return Error{invalid_args(key, command, config.error())};
  return config;
}

Status save_config(const nlohmann::json& args) {
  auto config = config_arg(args);
  if (!config) return std::move(config).take_error();
  return write_config(*config);
}

Result<std::size_t> word_arg_index(const nlohmann::json& args, std::string_view key, std::string_view command,
                                   std::span<const std::string_view> names) {
  auto value = arg(args, key, command);
  if (!value) return std::move(value).take_error();
  auto tree = json::from_nlohmann(**value);
  if (!tree) return Error{invalid_args(key, command, tree.error())};
  auto index = json::read_word(*tree, names);
  if (!index) return Error{invalid_args(key, command, index.error())};
  return index;
}

Result<Mode> mode_arg(const nlohmann::json& args, std::string_view command) {
  return word_arg<Mode>(args, "mode", command);
}

Result<Category> category_arg(const nlohmann::json& args, std::string_view command) {
  return word_arg<Category>(args, "category", command);
}

}  // namespace quellmark
