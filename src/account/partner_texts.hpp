// The partner's sentences that users read in banners.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace quellmark {

// The banner for one phone event row, or none when it shows nothing. `user_id` is the
// signed-in user's (their own events speak of "You"); `partner_name` the cached partner's.
std::optional<std::string> phone_banner_text(const nlohmann::json& row, const std::string& user_id,
                                             const std::optional<std::string>& partner_name);

// The name used when no partner name is known.
std::string default_partner_name();

}  // namespace quellmark
