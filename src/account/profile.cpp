/*
 * Carries out the four steps of refresh_profile in order: read the profile row, patch the daily
 * target, upload the day plan and prune it, then read incoming requests. Each step compares what
 * it got or would send with a record in the account state (profile, pushed_target,
 * uploaded_blocks, requests). It skips the request or the emit when nothing changed. A record
 * moves only after the back-end accepted, so a failed step is tried again on the next refresh.
 * block_row, quoted_row_ids and unseen_requests are the pure helpers behind the upload and the
 * cards.
 */
#include "account/profile.hpp"

#include <algorithm>
#include <set>

#include "account/client.hpp"
#include "account/store.hpp"
#include "account/sync.hpp"
#include "app/app.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "base/json_values.hpp"
#include "base/text.hpp"
#include "config/config_file.hpp"
#include "config/session_log.hpp"
#include "focus/companions.hpp"
#include "plan/blocks.hpp"
#include "platform/clock.hpp"

namespace quellmark {

namespace {

using Json = nlohmann::json;

// The daily target sent is capped at the minutes in one day.
constexpr std::uint64_t kMaxTarget = 1440;

// The first `n` code points of the text.
std::string first_code_points(std::string_view text, std::size_t n) {
  std::string out;
  std::size_t pos = 0;
  for (std::size_t i = 0; i < n && pos < text.size(); ++i) append_utf8(out, next_code_point(text, pos));
  return out;
}

void profile_step(App& app, const std::string& token, const std::string& user) {
  auto rows = rest_request(app, "GET",
                           "/rest/v1/profiles?id=eq." + query_encode(user) + "&select=name,username,share",
                           std::nullopt, token, kReturnRepresentation);
  // A failure or a non-array answer keeps the cached profile. An empty array means there is no
  // row, and the cache is cleared.
  if (!rows || !rows->is_array()) return;
  std::optional<Json> fresh;
  if (!rows->empty()) fresh = (*rows)[0];
  bool changed = with_account(app, [&](AccountState& s) {
    // A change is a change in presence or in content; only then is the page told.
    bool differs = s.profile.has_value() != fresh.has_value() || (fresh && !json_equal(*s.profile, *fresh));
    s.profile = fresh;
    return differs;
  });
  if (changed) emit_partner(app);
}

void target_step(App& app, const std::string& token, const std::string& user, const Config& config) {
  std::uint64_t target = 0;
  // Sums today's non-offline minutes, e.g. blocks of 90 and 45 give 135.
  for (const Block& b : blocks_for_day(config.blocks, local_today(app.clock)))
    if (b.kind != BlockKind::offline) target += b.minutes;
  if (target == 0) return;  // the back-end keeps the last one
  bool same = with_account(app, [&](AccountState& s) { return s.pushed_target == target; });
  if (same) return;
  // The capped value is sent, but pushed_target keeps the uncapped sum. For example 1500 is sent
  // as 1440 and remembered as 1500.
  Json body = {{"daily_target_min", std::min(target, kMaxTarget)}, {"tz", app.clock.zone_name()}};
  auto answer = rest_request(app, "PATCH", "/rest/v1/profiles?id=eq." + query_encode(user), body, token,
                             kReturnRepresentation);
  if (answer) with_account(app, [&](AccountState& s) { s.pushed_target = target; });
}

void upload_step(App& app, const std::string& token, const std::string& user, const Config& config) {
  std::vector<Json> rows;
  std::set<std::string> ids;
  for (const Block& b : config.blocks) {
    auto row = block_row(b, user);
    // Two blocks cut to the same id would fail the whole upsert every time: the first wins.
    if (row && ids.insert(*json_text(*row, "id")).second) rows.push_back(std::move(*row));
  }
  // Remembered without updated_at, so the fresh timestamps do not make every pass look changed.
  const std::string remembered = safe_dump(Json(rows));
  bool same = with_account(app, [&](AccountState& s) { return s.uploaded_blocks == remembered; });
  if (same) return;

  const std::string mine = "/rest/v1/blocks?user_id=eq." + query_encode(user);
  Result<Json> pruned = Json();
  // No uploadable blocks means every row of this user is deleted.
  if (rows.empty()) {
    pruned = rest_request(app, "DELETE", mine, std::nullopt, token, "return=minimal");
  } else {
    Json upload = Json::array();
    for (const Json& row : rows) {
      Json stamped = row;
      stamped["updated_at"] = rfc3339(app.clock.now_secs());
      upload.push_back(std::move(stamped));
    }
    // The upsert merges on (user_id, id), so existing rows are updated in place.
    auto sent = rest_request(app, "POST", "/rest/v1/blocks?on_conflict=user_id,id", upload, token,
                             "resolution=merge-duplicates,return=minimal");
    // A failed upload skips the prune and leaves the record, so both are tried again.
    if (!sent) return;
    // Deletes the user's rows whose ids were not just uploaded. Pruning after the upload means a
    // failure in between leaves extra rows behind, never missing ones.
    pruned = rest_request(app, "DELETE", mine + "&id=not.in.(" + quoted_row_ids(rows) + ")", std::nullopt,
                          token, "return=minimal");
  }
  if (pruned) with_account(app, [&](AccountState& s) { s.uploaded_blocks = remembered; });
}

void requests_step(App& app) {
  auto answer = call_rpc(app, "incoming_requests", Json::object());
  if (!answer || !answer->is_array()) return;
  std::optional<Json> offer;
  bool changed = with_account(app, [&](AccountState& s) {
    auto unseen = unseen_requests(*answer, s.carded_requests);
    // Compared position by position, so a reordered list counts as a change.
    bool differs = s.requests.size() != answer->size();
    for (std::size_t i = 0; !differs && i < answer->size(); ++i)
      differs = !json_equal(s.requests[i], (*answer)[i]);
    s.requests.assign(answer->begin(), answer->end());
    if (!unseen.empty()) {
      // Offered once, whether or not a card can be shown now.
      offer = unseen.front();
      // The id is recorded before any card is shown, so a request is offered at most once even
      // while another card is up.
      s.carded_requests.push_back(*json_text(*offer, "id"));
    }
    return differs;
  });
  if (changed) emit_partner(app);
  // Shows the card only when no other card is on screen.
  if (!offer || has_card(app)) return;
  auto text = [&](const char* key) {
    const std::string* t = json_text(*offer, key);
    return t ? *t : std::string();
  };
  show_card(app, cards::Request{*json_text(*offer, "id"), text("name"), text("username")});
}

}  // namespace

std::optional<Json> block_row(const Block& block, const std::string& user_id) {
  Json days = Json::array();
  // Weekdays above 6 are dropped. A block left without weekdays needs a date, and the date is sent
  // only then.
  for (std::uint8_t d : block.days)
    if (d <= 6) days.push_back(d);
  Json date = nullptr;
  if (days.empty()) {
    if (!block.date) return std::nullopt;
    date = *block.date;
  }
  std::string id = first_code_points(block.id, 64);
  std::string name = first_code_points(trim(block.name), 40);
  if (id.empty() || name.empty()) return std::nullopt;
  // The start is rewritten as HH:MM, e.g. 545 minutes gives "09:05".
  const std::uint32_t start = parse_hhmm(block.start);
  return Json{{"date", date},
              {"days", days},
              {"id", id},
              {"kind", std::string(json::word(block.kind))},
              {"minutes", std::clamp<std::uint32_t>(block.minutes, 5, 1440)},
              {"name", name},
              {"nudge", block.nudge},
              {"skip", block.skip},
              {"start", two_digits(start / 60) + ":" + two_digits(start % 60)},
              {"user_id", user_id}};
}

std::string quoted_row_ids(const std::vector<Json>& rows) {
  std::string list;
  for (const Json& row : rows) {
    const std::string* id = json_text(row, "id");
    if (!id) continue;
    if (!list.empty()) list += ',';
    list += '"';
    for (char c : *id) {
      // For example the id a"b is written as "a\"b".
      if (c == '"' || c == '\\') list += '\\';
      list += c;
    }
    list += '"';
  }
  // The whole list is encoded at once, e.g. ids a and b give the encoded form of "a","b".
  return query_encode(list);
}

std::vector<Json> unseen_requests(const Json& answer, const std::vector<std::string>& carded) {
  std::vector<Json> out;
  if (!answer.is_array()) return out;
  for (const Json& row : answer) {
    const std::string* id = json_text(row, "id");
    if (!id || std::find(carded.begin(), carded.end(), *id) != carded.end()) continue;
    out.push_back(row);
  }
  return out;
}

void refresh_profile(App& app, const std::string& token) {
  // The stamp is set first, even when no user is known or a step fails.
  with_account(app, [&](AccountState& s) { s.profile_refreshed_at = app.clock.uptime(); });
  auto user = current_user_id(app);
  if (!user) return;
  profile_step(app, token, *user);
  // A config.json that is there but does not read must not wipe the day plan on the
  // back-end (its default has no blocks): the target and the upload wait until it reads.
  if (read_config_file() || file_missing(config_path())) {
    Config config = load_config();
    target_step(app, token, *user, config);
    upload_step(app, token, *user, config);
  }
  // Requests are read even when the config file could not be read.
  requests_step(app);
}

}  // namespace quellmark
