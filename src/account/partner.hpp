// The account and partner commands of the page: the account view, the profile, and the
// partnership (find, request, cancel, respond, leave, sharing level, nudge, start too).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.hpp"
#include "config/config.hpp"
#include "webview/shell.hpp"  // PageJson

namespace quellmark {

struct App;
class Clock;

// Everything the page shows of the account, keys in the page's order. No network.
PageJson account_view(App& app);

Result<PageJson> partner_find(App& app, const std::string& username);
// The request's status text ("requested" unless the back-end says otherwise).
Result<std::string> partner_request(App& app, const std::string& username);
Status partner_cancel(App& app);
Status partner_respond(App& app, const std::string& id, bool accept);
Status partner_leave(App& app);
Status partner_set_share(App& app, const std::string& share);
Status partner_nudge(App& app);
Status account_set_profile(App& app, const std::string& name, const std::string& username);

// A nudge's payload: the mode of the sender's running session (null without one) and
// whether one runs.
nlohmann::json nudge_payload(std::optional<Mode> running);
// The back-end event that takes a nudge to the partner with that id.
nlohmann::json nudge_event(const std::string& partner_id, nlohmann::json payload);

// Trimmed, every leading "@" removed, lower-cased.
std::string normalise_username(std::string_view username);
// 3 to 20 of 0-9, a-z and _.
bool valid_username(std::string_view username);
// Trimmed and cut to 40 characters; the username when nothing is left.
std::string display_name(std::string_view name, const std::string& username);

// The start button of a nudge card: hides the card and starts what `start_too_choice`
// picks (its refusal is dropped).
void partner_start_too(App& app, std::optional<Mode> mode);

// What `partner_start_too` starts now: the first of today's blocks (not offline, of the
// mode when one is given) that runs at this minute, else an unplanned session in the mode
// (studying when none is given).
using StartChoice = std::variant<std::string /*block id*/, Mode>;
StartChoice start_too_choice(const Config& config, const Clock& clock, std::optional<Mode> mode);

}  // namespace quellmark
