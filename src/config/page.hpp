// The configuration as it travels to and from the page, and the envelope of the answer a
// command gives when one of its arguments does not read.
//
// The page's values arrive already parsed (nlohmann::json), so a key repeated in the
// page's text has kept its last value, and members are examined in ascending byte order
// of their keys: the reason given for a bad value names the first problem in that order.
// The commands read their arguments (the configuration, a mode or category word) through
// Args (app/command_args.hpp), whose failure text is the command's whole answer:
//   invalid args `config` for command `save_config`: missing field `roles`
//   invalid args `mode` for command `kind_week`: command kind_week missing required key mode
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/json.hpp"
#include "base/result.hpp"
#include "config/config.hpp"

namespace quellmark {

// "invalid args `<key>` for command `<command>`: <reason>"
std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason);
// "command <command> missing required key <key>"
std::string missing_key(std::string_view command, std::string_view key);

// The page form of load_config(): compact JSON text (what `get_config` answers).
std::string get_config();

// Reads a configuration value sent by the page; the error is the bare reason.
Result<Config> read_config_value(const nlohmann::json& value);

// Writes the page's whole record (what `save_config` does). The page's copy may be older than the file in the
// fields the native side writes on its own (the ticked-off blocks, the hosts filed from a card, the projects'
// resume notes): with `base`, the record that copy was last read from, each such value the file holds
// otherwise than `base` is one the page has not seen, and it is kept as the file holds it. Without `base` the
// record is written as it is.
Status save_page_config(const Config& page, const std::optional<Config>& base);

}  // namespace quellmark
