/*
 * Reads typed values out of one command call's JSON payload. Every reader goes through member,
 * which rejects a binary payload and yields null for a missing key or a non-object payload. typed
 * converts the member into the project's JSON tree and reads it with read_value. Config values go
 * through the config reader instead. Every failure is built by fail, so all readers report in the
 * same "invalid args" form.
 */
#include "app/command_args.hpp"

#include "base/json.hpp"
#include "config/page.hpp"

namespace quellmark {

// The reason is wrapped with the key and command name, so the page's sentence says which argument
// of which command was wrong.
Error Args::fail(std::string_view key, std::string_view reason) const {
  return Error{invalid_args(key, command_, reason)};
}

Error Args::missing(std::string_view key) const {
  return fail(key, missing_key(command_, key));
}

Result<const nlohmann::json*> Args::member(std::string_view key) const {
  if (payload_.is_binary()) {
    return fail(key, "command " + command_ + " expected a value for key " + std::string(key) +
                         " but the IPC call used a bytes payload");
  }
  if (!payload_.is_object()) return static_cast<const nlohmann::json*>(nullptr);
  auto it = payload_.find(key);
  if (it == payload_.end()) return static_cast<const nlohmann::json*>(nullptr);
  return &*it;
}

template <class T>
Result<T> Args::typed(std::string_view key, bool optional) const {
  auto m = member(key);
  if (!m) return std::move(m).take_error();
  // Null here means the key is absent. A JSON null that is present is still handed to read_value,
  // which decides whether T accepts it.
  if (*m == nullptr) {
    if (optional) return T{};
    return missing(key);
  }
  // The conversion to the project's tree can fail by itself, and its reason is reported under the
  // same key.
  auto tree = json::from_nlohmann(**m);
  if (!tree) return fail(key, tree.error());
  T out{};
  using json::read_value;
  if (auto s = read_value(*tree, out); !s) return fail(key, s.error());
  return out;
}

Result<std::string> Args::string(std::string_view key) const {
  return typed<std::string>(key, false);
}

Result<bool> Args::boolean(std::string_view key) const {
  return typed<bool>(key, false);
}

Result<std::optional<std::string>> Args::optional_string(std::string_view key) const {
  return typed<std::optional<std::string>>(key, true);
}

Result<Mode> Args::mode(std::string_view key) const {
  return typed<Mode>(key, false);
}

Result<std::optional<Mode>> Args::optional_mode(std::string_view key) const {
  return typed<std::optional<Mode>>(key, true);
}

Result<Category> Args::category(std::string_view key) const {
  return typed<Category>(key, false);
}

Result<Config> Args::config_of(std::string_view key, const nlohmann::json& value) const {
  auto config = read_config_value(value);
  if (!config) return fail(key, config.error());
  return config;
}

// A JSON null that is present goes to the config reader, not the missing-key error.
Result<Config> Args::config(std::string_view key) const {
  auto m = member(key);
  if (!m) return std::move(m).take_error();
  if (*m == nullptr) return missing(key);
  return config_of(key, **m);
}

Result<std::optional<Config>> Args::optional_config(std::string_view key) const {
  auto m = member(key);
  if (!m) return std::move(m).take_error();
  // Unlike typed, a present null counts as absent here, so {"base": null} gives no config rather
  // than a reader error.
  if (*m == nullptr || (*m)->is_null()) return std::optional<Config>{};
  auto config = config_of(key, **m);
  if (!config) return std::move(config).take_error();
  return std::optional<Config>(std::move(*config));
}

}  // namespace quellmark
