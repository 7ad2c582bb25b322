/*
 * Turns one phone event row into a banner sentence. Only the payload states "left" and "back" give
 * text. Comparing the sender with the signed-in user picks "You", the partner's first name, or the
 * default name. A non-empty block name and the away time make the sentence more specific.
 */
#include "account/partner_texts.hpp"

#include <cstdint>

#include <nlohmann/json.hpp>

#include "account/client.hpp"  // whole_number
#include "base/json_values.hpp"

namespace quellmark {

using Json = nlohmann::json;

std::optional<std::string> phone_banner_text(const Json& row, const std::string& user_id,
                                             const std::optional<std::string>& partner_name) {
  const Json* payload = json_member(row, "payload");
  if (!payload) return std::nullopt;
  const Json* state = json_member(*payload, "state");
  if (!state || !state->is_string()) return std::nullopt;
  const std::string& st = state->get_ref<const std::string&>();
  if (st != "left" && st != "back") return std::nullopt;

  std::optional<std::string> block;
  if (const Json* b = json_member(*payload, "block");
      b && b->is_string() && !b->get_ref<const std::string&>().empty())
    block = b->get<std::string>();
  std::uint64_t minutes = 0;
  if (const Json* away = json_member(*payload, "away_sec"))
    if (auto secs = whole_number(*away))
      minutes = static_cast<std::uint64_t>((static_cast<unsigned __int128>(*secs) + 30) / 60);

  const Json* sender = json_member(row, "user_id");
  const bool mine = sender && sender->is_string() && sender->get_ref<const std::string&>() == user_id;
  std::string who;
  if (mine)
    who = "You";
  else if (partner_name)
    who = partner_name->substr(0, partner_name->find(' '));
  else
    who = default_partner_name();

  if (st == "left") {
    if (mine)
      return block ? "You picked up your phone. " + *block + " is still on." : "You picked up your phone.";
    return block ? who + " picked up their phone during " + *block + "." : who + " picked up their phone.";
  }
  // Zero minutes, or a missing or malformed away time, leave the duration out.
  if (minutes > 0) return who + " put the phone down again after " + std::to_string(minutes) + " min.";
  return who + " put the phone down again.";
}

std::string default_partner_name() {
  return "Your partner";
}

}  // namespace quellmark
