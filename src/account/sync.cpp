#include "account/sync.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <system_error>
#include <thread>

#include "account/client.hpp"
#include "account/feed_rows.hpp"
#include "account/partner_texts.hpp"
#include "account/profile.hpp"
#include "account/queue.hpp"
#include "account/services.hpp"
#include "account/store.hpp"
#include "app/app.hpp"
#include "base/json.hpp"
#include "base/json_values.hpp"
#include "focus/companions.hpp"
#include "focus/end_records.hpp"
#include "focus/state.hpp"
#include "webview/shell.hpp"

namespace quellmark {

namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

constexpr auto kPause = 8s;
constexpr auto kProfileEvery = 45s;
constexpr auto kProgressEvery = 60s;
constexpr std::uint64_t kPhoneBannerSecs = 6;

// The pass's lock, only ever tried.
class PassLock {
 public:
  explicit PassLock(AccountSide& side) : side_(side) {
    bool expected = false;
    held_ = side_.pass_running.compare_exchange_strong(expected, true);
  }
  ~PassLock() {
    if (!held_) return;
    side_.pass_running.store(false);
    side_.pass_running.notify_all();  // for whoever waits for the pass to end (tests)
  }
  PassLock(const PassLock&) = delete;
  PassLock& operator=(const PassLock&) = delete;
  bool held() const { return held_; }

 private:
  AccountSide& side_;
  bool held_ = false;
};

// An interval that has run out; an instant in the clock's future counts as not yet.
bool due(const std::optional<Instant>& last, Instant now, Duration every) {
  return !last || (now >= *last && now - *last >= every);
}

// A row's id as a poll position: a whole number from 0 to 2^63-1. The back-end numbers its
// events from 1, and a position below 0 has a meaning of its own (-1: no event existed when
// the position was taken), so a negative id is no position, at the baseline or later.
std::optional<std::int64_t> row_id(const Json& row) {
  if (!row.is_object()) return std::nullopt;
  auto id = row.find("id");
  if (id == row.end()) return std::nullopt;
  auto n = whole_number(*id);
  if (!n || *n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
  return static_cast<std::int64_t>(*n);
}

// The first row's id as the poll position to start from; -1 when there is none.
std::int64_t baseline_of(const Json& rows) {
  return rows.empty() ? -1 : row_id(rows[0]).value_or(-1);
}

std::optional<std::string> partner_name(App& app) {
  return with_account(app, [](AccountState& s) -> std::optional<std::string> {
    const std::string* name = s.partner ? json_text(*s.partner, "name") : nullptr;
    if (!name) return std::nullopt;
    return *name;
  });
}

// Whether a row of a feed can be shown: whole, and its payload (when it has one) the shape both
// apps write, an object of plain values. A row that is not is passed over as if it were not there.
bool readable(const FeedRow& row) {
  if (!row.whole) return false;
  const Json* payload = json_member(row.value, "payload");
  if (!payload || payload->is_null()) return true;
  if (!payload->is_object()) return false;
  for (const Json& member : *payload)
    if (member.is_structured()) return false;
  return true;
}

// Polls one feed of events: the first poll only takes the position; later ones answer the
// newest readable new row. The position moves past every new row with an id, readable or not,
// so that no row the core cannot read is asked for again and again, holding the feed up. It
// only ever moves forward: a row at or below it (which a back-end should not have answered)
// is passed over, and so is an id of 0, which as a position would start the feed afresh and
// serve every earlier row again.
std::optional<Json> poll_feed(App& app, const std::string& token, std::int64_t AccountState::*position,
                              const std::string& baseline_path, const std::string& poll_prefix,
                              const std::string& poll_suffix) {
  std::int64_t at = with_account(app, [&](AccountState& s) { return s.*position; });
  if (at == 0) {
    auto rows = rest_request(app, "GET", baseline_path, std::nullopt, token, kReturnRepresentation);
    if (!rows || !rows->is_array()) return std::nullopt;
    std::int64_t start = baseline_of(*rows);
    with_account(app, [&](AccountState& s) { s.*position = start; });
    return std::nullopt;
  }
  auto text = rest_get_text(app, poll_prefix + std::to_string(at) + poll_suffix, token);
  if (!text) return std::nullopt;
  auto rows = read_feed_rows(*text);
  if (!rows) return std::nullopt;
  // Rows numbered at or below this count for nothing.
  const std::int64_t passed = std::max<std::int64_t>(at, 0);
  std::int64_t newest_id = passed;
  std::int64_t shown_id = passed;
  std::optional<Json> newest;
  for (FeedRow& row : *rows) {
    auto id = row_id(row.value);
    if (!id) continue;
    newest_id = std::max(newest_id, *id);
    if (readable(row) && *id > shown_id) {
      shown_id = *id;
      newest = std::move(row.value);
    }
  }
  if (newest_id > passed) with_account(app, [&](AccountState& s) { s.*position = newest_id; });
  return newest;
}

void partner_status_step(App& app) {
  auto answer = call_rpc(app, "partner_status", Json::object());
  if (!answer) {
    if (answer.error_kind() == ErrorKind::offline) set_online(app, false);
    return;
  }
  set_online(app, true);
  std::optional<Json> fresh;
  if (!answer->is_null()) fresh = std::move(*answer);
  bool changed = with_account(app, [&](AccountState& s) {
    bool differs = s.partner.has_value() != fresh.has_value() || (fresh && !json_equal(*s.partner, *fresh));
    if (fresh && s.account && s.account->asked) {
      s.account->asked.reset();
      save_account(s.account);
    }
    s.partner = fresh;
    s.partner_answered = true;
    return differs;
  });
  if (changed) emit_partner(app);
}

void progress_step(App& app, const std::string& token) {
  auto status = status_snapshot(app);
  if (!status) return;
  const Instant now = app.clock.uptime();
  bool recent =
      with_account(app, [&](AccountState& s) { return !due(s.progress_sent_at, now, kProgressEvery); });
  if (recent) return;
  auto session = session_id_for(status->started);
  if (!session) return;
  (void)rest_request(app, "PATCH", "/rest/v1/sessions?id=eq." + query_encode(*session),
                     Json{{"focused_sec", status->total_secs}}, token, kReturnRepresentation);
  with_account(app, [&](AccountState& s) { s.progress_sent_at = app.clock.uptime(); });
}

void nudge_step(App& app, const std::string& token, const std::string& user_id) {
  const std::string who = query_encode(user_id);
  auto row = poll_feed(app, token, &AccountState::newest_nudge_id,
                       "/rest/v1/events?to_user=eq." + who + "&kind=eq.nudge&order=id.desc&limit=1&select=id",
                       "/rest/v1/events?to_user=eq." + who + "&kind=eq.nudge&id=gt.",
                       "&order=id.asc&select=id,payload");
  if (!row) return;
  // A nudge that arrives during a session or over another card is consumed quietly.
  if (status_snapshot(app) || has_card(app)) return;
  cards::Nudge card;
  card.name = partner_name(app).value_or(default_partner_name());
  const Json* payload = json_member(*row, "payload");
  if (payload) {
    if (const Json* mode = json_member(*payload, "mode"); mode && mode->is_string())
      card.mode = quellmark::json::from_word<Mode>(mode->get<std::string>());
    if (const Json* started = json_member(*payload, "started"); started && started->is_boolean())
      card.started = started->get<bool>();
  }
  show_card(app, card);
}

void phone_step(App& app, const std::string& token, const std::string& user_id) {
  auto row = poll_feed(app, token, &AccountState::newest_phone_id,
                       "/rest/v1/events?kind=eq.phone&order=id.desc&limit=1&select=id",
                       "/rest/v1/events?kind=eq.phone&id=gt.", "&order=id.asc&select=id,user_id,payload");
  if (!row) return;
  auto name = partner_name(app);
  auto text = phone_banner_text(*row, user_id, name);
  if (text) show_banner(app, *text, kPhoneBannerSecs);
}

}  // namespace

void emit_partner(App& app) {
  app.shell.emit_all("partner", PageJson(nullptr));
}

void set_online(App& app, bool online) {
  bool changed = with_account(app, [&](AccountState& s) {
    bool was = s.online;
    s.online = online;
    return was != online;
  });
  if (changed) emit_partner(app);
}

void sync_pass(App& app) {
  PassLock lock(app.account);
  if (!lock.held()) return;
  // What an earlier end could not write is written before the queue is sent, signed in or not.
  finish_kept_ends(app);
  if (!is_signed_in(app)) return;
  auto token = fresh_access_token(app);
  if (!token) {
    set_online(app, false);
    return;
  }
  flush_queue(app, *token);

  auto refreshed = with_account(app, [](AccountState& s) { return s.profile_refreshed_at; });
  if (due(refreshed, app.clock.uptime(), kProfileEvery)) refresh_profile(app, *token);

  partner_status_step(app);
  progress_step(app, *token);
  if (auto user = current_user_id(app)) {
    nudge_step(app, *token, *user);
    phone_step(app, *token, *user);
  }
}

void sync_loop(App& app) {
  while (!app.account.stop_loop.load()) {
    try {
      sync_pass(app);
    } catch (...) {
      // A pass that failed unexpectedly must not end the loop.
    }
    if (app.account.stop_loop.load()) break;
    app.clock.sleep_for(kPause);
  }
}

void spawn_sync(App& app) {
  // Without a thread, the next pass of the loop sends what is queued.
  (void)app.account.passes.spawn([&app] { sync_pass(app); });
}

}  // namespace quellmark
