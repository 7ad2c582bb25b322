/*
 * Compares, looks up and prints nlohmann::json values that are already parsed. json_equal keeps an
 * explicit stack of value pairs and asks same_outside about each pair's own type, number or size,
 * then pushes the children itself; safe_dump prints with invalid UTF-8 replaced.
 */
#include "base/json_values.hpp"

#include <cstdint>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace quellmark {

namespace {

using Json = nlohmann::json;

// Whether two values are equal apart from what they hold inside: for arrays and objects
// the sizes (their members are compared one by one by the caller), for everything else
// the whole value.
bool same_outside(const Json& a, const Json& b) {
  // nlohmann counts both signed and unsigned whole numbers here, so an integer never matches a
  // float: 1 against 1.0 returns false at the next line.
  const bool a_whole = a.is_number_integer();  // signed or unsigned
  const bool b_whole = b.is_number_integer();
  if (a_whole || b_whole) {
    if (!a_whole || !b_whole) return false;
    // 128 bits hold every int64 and uint64 value, so unsigned 18446744073709551615 and signed -1
    // stay different while unsigned 5 and signed 5 are equal.
    auto wide = [](const Json& v) -> __int128 {
      return v.is_number_unsigned() ? static_cast<__int128>(v.get<std::uint64_t>())
                                    : static_cast<__int128>(v.get<std::int64_t>());
    };
    return wide(a) == wide(b);
  }
  if (a.type() != b.type()) return false;
  if (a.is_array() || a.is_object()) return a.size() == b.size();
  return a == b;
}

}  // namespace

bool json_equal(const Json& a, const Json& b) {
  // Pairs still to compare; taking from the back walks the values depth first without recursion.
  std::vector<std::pair<const Json*, const Json*>> pending{{&a, &b}};
  while (!pending.empty()) {
    const auto [x, y] = pending.back();
    pending.pop_back();
    if (!same_outside(*x, *y)) return false;
    if (x->is_array()) {
      for (std::size_t i = 0; i < x->size(); ++i) pending.emplace_back(&(*x)[i], &(*y)[i]);
    } else if (x->is_object()) {
      for (auto it = x->begin(); it != x->end(); ++it) {
        // Equal sizes plus every key of x found in y give the same key set, whatever the order.
        auto other = y->find(it.key());
        if (other == y->end()) return false;
        pending.emplace_back(&*it, &*other);
      }
    }
  }
  return true;
}

const Json* json_member(const Json& v, const char* key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it == v.end() ? nullptr : &*it;
}

const std::string* json_text(const Json& v, const char* key) {
  const Json* member = json_member(v, key);
  return member && member->is_string() ? &member->get_ref<const std::string&>() : nullptr;
}

std::string safe_dump(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string safe_dump(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace quellmark
