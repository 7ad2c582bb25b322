// Reading the arguments of one command call, by key, in the kinds the commands take.
//
// A failure is the whole answer the page gets:
//   invalid args `<key>` for command `<command>`: <reason>
// with the reasons of the JSON reader ("invalid type: null, expected a string",
// "unknown variant `Building`, expected one of ...") or of the call's shape ("command
// <command> missing required key <key>", and the bytes-payload text).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "config/config.hpp"

namespace quellmark {

class Args {
 public:
  // `payload` is the call's arguments: normally an object; a binary value stands for a
  // raw byte payload, which no command accepts.
  Args(std::string_view command, const nlohmann::json& payload) : command_(command), payload_(payload) {}

  Result<std::string> string(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;
  Result<std::optional<std::string>> optional_string(std::string_view key) const;
  Result<Mode> mode(std::string_view key) const;
  Result<std::optional<Mode>> optional_mode(std::string_view key) const;
  Result<Category> category(std::string_view key) const;
  Result<Config> config(std::string_view key) const;
  // Absent or null: none.
  Result<std::optional<Config>> optional_config(std::string_view key) const;

  std::string_view command() const { return command_; }

 private:
  // The member of that key; none when absent (or the payload is no object). An error for
  // a byte payload.
  Result<const nlohmann::json*> member(std::string_view key) const;
  Error fail(std::string_view key, std::string_view reason) const;
  Error missing(std::string_view key) const;
  Result<Config> config_of(std::string_view key, const nlohmann::json& value) const;
  template <class T>
  Result<T> typed(std::string_view key, bool optional) const;

  std::string command_;
  const nlohmann::json& payload_;
};

}  // namespace quellmark
