// The configuration as it travels to and from the page, and the single-word arguments of
// commands (a session mode, a category).
//
// The page's values arrive already parsed (nlohmann::json), so a key repeated in the
// page's text has kept its last value, and members are examined in ascending byte order
// of their keys: the reason given for a bad value names the first problem in that order.
// Every failure text is the command's whole answer:
//   invalid args `config` for command `save_config`: missing field `roles`
//   invalid args `mode` for command `kind_week`: command kind_week missing required key mode
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "config/config.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace quellmark {

// "invalid args `<key>` for command `<command>`: <reason>"
std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason);
// "command <command> missing required key <key>"
std::string missing_key(std::string_view command, std::string_view key);

// The page form of load_config(): compact JSON text (what `get_config` answers).
std::string get_config();

// Reads a configuration value sent by the page; the error is the bare reason.
Result<Config> read_config_value(const nlohmann::json& value);

// Reads the `config` argument of `save_config`; the error is the command's whole answer.
Result<Config> config_arg(const nlohmann::json& args);

// `save_config`: reads the `config` argument and writes it to config.json. The error is the
// reading failure's whole answer or write_config's error text; nothing is written on failure.
Status save_config(const nlohmann::json& args);

// Reads an enumeration word argument `key` of command `command` from the call's arguments
// object (a string, or {"word": null}); the error is the command's whole answer.
template <json::WordEnum E>
Result<E> word_arg(const nlohmann::json& args, std::string_view key, std::string_view command);

// The untyped step of word_arg: the index of the word in `names`.
Result<std::size_t> word_arg_index(const nlohmann::json& args, std::string_view key, std::string_view command,
                                   std::span<const std::string_view> names);

template <json::WordEnum E>
Result<E> word_arg(const nlohmann::json& args, std::string_view key, std::string_view command) {
  auto index =
      word_arg_index(args, key, command, std::span<const std::string_view>(json::EnumWords<E>::names));
  if (!index) return std::move(index).take_error();
  return json::EnumWords<E>::values[*index];
}

// The `mode` argument of a command (`start_session`, `kind_start`, `kind_week`).
Result<Mode> mode_arg(const nlohmann::json& args, std::string_view command);
// The `category` argument of a command (`watch_sort`).
Result<Category> category_arg(const nlohmann::json& args, std::string_view command);

}  // namespace quellmark
