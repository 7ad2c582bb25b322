// The sync pass, its loop and the profile refresh on the fake back-end with a fake clock.
#include "account/sync.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "account/account_app.hpp"
#include "account/client.hpp"
#include "account/partner.hpp"
#include "account/partner_texts.hpp"
#include "account/profile.hpp"
#include "account/queue.hpp"
#include "account/services.hpp"
#include "app/banner.hpp"
#include "app/card.hpp"
#include "base/json_values.hpp"
#include "config/config_file.hpp"
#include "harness/controlled_clock.hpp"
#include "plan/block_fixture.hpp"
#include "records/op_ids.hpp"

namespace quellmark::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Fixture for sync-pass tests: each test starts signed in from the account file, and the fake
// back-end answers every route a routine pass touches with a neutral reply. A test changes one
// answer by registering that route again.
class SyncTest : public AccountTest {
 protected:
  // By default partner_status answers JSON null (no partner), there are no incoming requests, the
  // profile is named Bob, the events feeds are empty, and block deletes, block uploads and profile
  // patches succeed.
  void SetUp() override {
    AccountTest::SetUp();
    sign_in_file();
    backend.on("POST", "/rest/v1/rpc/partner_status", Reply{200, "null", {}});
    backend.on("POST", "/rest/v1/rpc/incoming_requests", json_reply(200, json::array()));
    backend.on("GET", "/rest/v1/profiles",
               json_reply(200, json::array({{{"name", "Bob"}, {"share", "totals"}}})));
    backend.on("GET", "/rest/v1/events", json_reply(200, json::array()));
    backend.on("DELETE", "/rest/v1/blocks", Reply{204, "", {}});
    backend.on("POST", "/rest/v1/blocks", Reply{201, "", {}});
    backend.on("PATCH", "/rest/v1/profiles", Reply{204, "", {}});
  }
  // Both feeds at `position`, with no card and no banner showing.
  void feeds_at(std::int64_t position) {
    // Both positions are set to the same value, so the next pass polls each feed with
    // id=gt.<position> instead of taking a baseline. Clearing the card and banner means later
    // assertions see only what that pass produced.
    with_account(app, [&](AccountState& s) { s.newest_nudge_id = s.newest_phone_id = position; });
    hide_card(app);
    // The banner text is guarded by banner_slot.mu; the lock is held until the helper returns.
    std::lock_guard lock(app.banner_slot.mu);
    app.banner_slot.text.clear();
  }
  // Counts the requests returned by requests_to(prefix) that used `method`; each matching request
  // adds one, because the bool comparison converts to 1.
  std::size_t sent(const std::string& method, const std::string& prefix) const {
    std::size_t n = 0;
    for (const auto& r : backend.requests_to(prefix)) n += r.method == method;
    return n;
  }
  // Installs a running session in app.state under state.mu. origin and segment_start are both
  // `started`, segment_focused is the focused seconds so far, and last_tick is the clock's current
  // uptime. Progress reports and quiet nudges depend on this session.
  void run_session(std::uint64_t started, double focused) {
    Session s;
    s.project.name = "Essay";
    s.mode = Mode::building;
    s.origin = started;
    s.segment_start = started;
    s.segment_focused = focused;
    s.day = "2025-06-15";
    s.last_tick = clock.uptime();
    std::lock_guard lock(app.state.mu);
    app.state.session = s;
  }
  // The card on show, or "<no card>": a missing card fails the comparison, not the program.
  std::string shown_card() {
    auto card = card_current(app);
    return card ? card_json(*card) : "<no card>";
  }
  // A failed ASSERT_TRUE here only returns from this helper; the calling test keeps running, but
  // gtest still records the failure.
  void save_blocks(std::vector<Block> blocks) {
    Config c = default_config();
    c.blocks = std::move(blocks);
    c.blocks_seeded = true;
    ASSERT_TRUE(write_config(c));
  }
};

// With no account in the state, a pass sends no request at all, not even a token refresh.
TEST_F(SyncTest, SignedOutAPassSendsNothing) {
  with_account(app, [](AccountState& s) { s.account.reset(); });
  sync_pass(app);
  EXPECT_EQ(backend.count(), 0u);
}

// A pass on a thread of its own is waited for, however slow the back-end: an app that goes (a
// test's, with its home) never leaves one running on it.
TEST_F(SyncTest, APassOnAThreadOfItsOwnIsWaitedFor) {
  // The 300 ms delay keeps the spawned pass busy. wait_idle must block until it ends: afterwards
  // exactly one partner_status request is recorded and pass_running is false.
  Reply slow{200, "null", {}};
  slow.delay = std::chrono::milliseconds(300);
  backend.on("POST", "/rest/v1/rpc/partner_status", slow);
  spawn_sync(app);
  app.account.passes.wait_idle();
  EXPECT_EQ(backend.requests_to("/rest/v1/rpc/partner_status").size(), 1u);
  EXPECT_FALSE(app.account.pass_running.load()) << "the pass is over";
}

// An expires_at of 0 makes the token count as expired, so each pass first tries to refresh it. The
// refresh answers 503, so the pass goes no further.
TEST_F(SyncTest, NoTokenMeansOfflineAndOneEvent) {
  with_account(app, [](AccountState& s) {
    s.online = true;
    ASSERT_TRUE(s.account);
    s.account->expires_at = 0;
  });
  backend.on("POST", "/auth/v1/token", json_reply(503, json::object()));
  // Two passes give two refresh attempts. partner_events() counts one, because the second pass is
  // already offline and adds no event.
  sync_pass(app);
  sync_pass(app);
  EXPECT_EQ(backend.count(), 2u);  // two refresh attempts, nothing else
  EXPECT_FALSE(account_view(app)["online"].get<bool>());
  EXPECT_EQ(partner_events(), 1u);
}

// Each pair holds a reply and the expected online flag. A 503 counts as transient and turns the
// account offline. A 400 leaves it online. In both cases the stored partner is kept unchanged.
TEST_F(SyncTest, OnlyATransientPartnerStatusFailureTurnsOffline) {
  const std::pair<Reply, bool> failures[] = {
      {json_reply(503, json::object()), false},
      {json_reply(400, {{"message", "bad"}}), true},
  };
  for (const auto& [reply, online] : failures) {
    // Each round starts online with the same partner, so the rounds do not depend on each other.
    with_account(app, [](AccountState& s) {
      s.online = true;
      s.partner = json{{"id", "p"}, {"name", "Sam Lee"}};
    });
    backend.on("POST", "/rest/v1/rpc/partner_status", reply);
    sync_pass(app);
    EXPECT_EQ(account_view(app)["online"].get<bool>(), online) << reply.status;
    EXPECT_EQ(with_account(app, [](AccountState& s) { return s.partner; }),
              (json{{"id", "p"}, {"name", "Sam Lee"}}))
        << reply.status;
  }
}

TEST_F(SyncTest, PartnerChangesAreJudgedByStrictJsonEquality) {
  Account a = test_account();
  // A pending `asked` value is written to the account file, and the in-memory state is dropped so
  // the pass starts from that file.
  a.asked = "alice";
  sign_in_file(a);
  app.account.state.reset();
  // A first pass turns online and fetches the profile (one event each).
  sync_pass(app);
  clock.advance(1s);
  // Each answer is compared with the previous one. Key order does not matter. Integer 1 and float
  // 1.0 differ. A second null after a null is no change, so it adds no event.
  const std::pair<std::string, bool> answers[] = {
      {R"({"id":"p","x":1})", true},    // none -> partner (and `asked` cleared)
      {R"({"x":1,"id":"p"})", false},   // same object
      {R"({"id":"p","x":1.0})", true},  // 1 and 1.0 differ
      {"null", true},
      {"null", false},
  };
  for (const auto& [body, changes] : answers) {
    std::size_t before = partner_events();
    backend.on("POST", "/rest/v1/rpc/partner_status", Reply{200, body, {}});
    sync_pass(app);
    EXPECT_EQ(partner_events() - before, changes ? 1u : 0u) << body;
  }
  // Once a partner was answered, the pass also cleared `asked` in the stored account.
  auto stored = load_account();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->asked, std::nullopt);
  // json_equal is also checked directly: equal nested values match, while 1 and 1.0 do not.
  EXPECT_TRUE(json_equal(json::parse("[1,{\"a\":2.5}]"), json::parse("[1,{\"a\":2.5}]")));
  EXPECT_FALSE(json_equal(json(1), json(1.0)));
}

// The first pass knows no positions, so it only asks each feed for its newest id
// (order=id.desc&limit=1). That gives 12 for nudges and -1 for the empty phone feed. Events that
// already exist are never shown: no card, no banner.
TEST_F(SyncTest, PollsTakeABaselineThenShowTheNewestNudgeAndPhoneEvent) {
  with_account(app, [](AccountState& s) { s.partner = json{{"id", "p"}, {"name", "Sam Lee"}}; });
  backend.on("POST", "/rest/v1/rpc/partner_status", json_reply(200, {{"id", "p"}, {"name", "Sam Lee"}}));
  backend.on("GET", "/rest/v1/events?to_user=eq.user-1&kind=eq.nudge&order=id.desc&limit=1&select=id",
             json_reply(200, json::array({{{"id", 12}}})));
  backend.on("GET", "/rest/v1/events?kind=eq.phone&order=id.desc&limit=1&select=id",
             json_reply(200, json::array()));
  sync_pass(app);
  EXPECT_FALSE(has_card(app));
  EXPECT_EQ(banner_text(app), "");
  EXPECT_EQ(with_account(app, [](AccountState& s) { return s.newest_nudge_id; }), 12);
  EXPECT_EQ(with_account(app, [](AccountState& s) { return s.newest_phone_id; }), -1);

  // The second pass polls from 12 in ascending order. Of nudges 13 and 14, only the newest (14,
  // started) becomes the card.
  backend.on(
      "GET", "/rest/v1/events?to_user=eq.user-1&kind=eq.nudge&id=gt.12&order=id.asc&select=id,payload",
      json_reply(200, json::array({{{"id", 13}, {"payload", {{"mode", "planning"}}}},
                                   {{"id", 14}, {"payload", {{"mode", "studying"}, {"started", true}}}}})));
  // The phone poll starts from -1. Row 3 comes from the partner "p" during block Essay. The banner
  // uses "Sam", taken from the name "Sam Lee", while the card keeps the full name.
  backend.on(
      "GET", "/rest/v1/events?kind=eq.phone&id=gt.-1&order=id.asc&select=id,user_id,payload",
      json_reply(200,
                 json::array(
                     {{{"id", 3}, {"user_id", "p"}, {"payload", {{"state", "left"}, {"block", "Essay"}}}}})));
  sync_pass(app);
  auto card = card_current(app);
  ASSERT_TRUE(card);
  EXPECT_EQ(card_json(*card), R"({"kind":"nudge","name":"Sam Lee","mode":"studying","started":true})");
  EXPECT_EQ(banner_text(app), "Sam picked up their phone during Essay.");
  EXPECT_EQ(with_account(app, [](AccountState& s) { return s.newest_nudge_id; }), 14);
  EXPECT_EQ(with_account(app, [](AccountState& s) { return s.newest_phone_id; }), 3);
}

// A nudge position of 0 sends that feed to its baseline query, while the phone feed at 12 polls.
// With -5, or 9223372036854775808, which does not fit std::int64_t, the baseline ends at -1 and
// the poll stays at 12.
TEST_F(SyncTest, ANegativeOrTooLargeRowIdIsNoPollPosition) {
  // The same rule at the baseline and at a poll: a negative id is no position.
  const json rows_of[] = {json::array({{{"id", -5}}}), json::array({{{"id", 9223372036854775808ull}}})};
  for (const json& rows : rows_of) {
    with_account(app, [](AccountState& s) {
      s.newest_nudge_id = 0;
      s.newest_phone_id = 12;
    });
    backend.on("GET", "/rest/v1/events?kind=eq.phone&id=gt.12&order=id.asc&select=id,user_id,payload",
               json_reply(200, rows));
    backend.on("GET", "/rest/v1/events?to_user=eq.user-1&kind=eq.nudge&order=id.desc&limit=1&select=id",
               json_reply(200, rows));
    sync_pass(app);
    EXPECT_EQ(with_account(app, [](AccountState& s) { return s.newest_nudge_id; }), -1) << rows;
    EXPECT_EQ(with_account(app, [](AccountState& s) { return s.newest_phone_id; }), 12) << rows;
  }
}

// Each case gives the rows both feeds answer from 5278, the expected position afterwards, and
// whether a card and banner appear. For example, 5281, 5279 and 5270 give 5281 and are shown; 5275
// alone leaves 5278 and nothing shows.
TEST_F(SyncTest, ThePositionOnlyMovesForwardPastTheLargestUsableId) {
  // A back-end that answers rows its own filter (id above the position) excludes, or a row
  // numbered 0: such rows are passed over; the position is the largest usable id seen. Both
  // feeds stand at 5278.
  const auto row = [](std::int64_t id) {
    return json{{"id", id}, {"user_id", "p"}, {"payload", {{"state", "left"}, {"mode", "planning"}}}};
  };
  struct Case {
    json rows;
    std::int64_t position;
    bool shown;  // a card and a banner, from the row with the largest id
  };
  const Case cases[] = {
      {json::array({row(5275)}), 5278, false},
      {json::array({row(5278)}), 5278, false},
      {json::array({row(0)}), 5278, false},
      {json::array({row(5279), row(0)}), 5279, true},
      {json::array({row(5281), row(5279), row(5270)}), 5281, true},
  };
  // Both prefixes end at "id=gt." so each case appends the position it expects the pass to ask
  // from.
  const std::string nudge = "/rest/v1/events?to_user=eq.user-1&kind=eq.nudge&id=gt.";
  const std::string phone = "/rest/v1/events?kind=eq.phone&id=gt.";
  backend.on("POST", "/rest/v1/rpc/partner_status", json_reply(200, {{"id", "p"}, {"name", "Sam Lee"}}));
  for (const Case& c : cases) {
    feeds_at(5278);
    backend.on("GET", nudge + "5278&order=id.asc&select=id,payload", json_reply(200, c.rows));
    backend.on("GET", phone + "5278&order=id.asc&select=id,user_id,payload", json_reply(200, c.rows));
    sync_pass(app);
    EXPECT_EQ(with_account(app, [](AccountState& s) { return s.newest_nudge_id; }), c.position) << c.rows;
    EXPECT_EQ(with_account(app, [](AccountState& s) { return s.newest_phone_id; }), c.position) << c.rows;
    EXPECT_EQ(has_card(app), c.shown) << c.rows;
    // The payload names no block, so the banner has the short form without "during".
    EXPECT_EQ(banner_text(app), c.shown ? "Sam picked up their phone." : "") << c.rows;
    // The next pass asks from there, never for a new baseline.
    backend.clear();
    sync_pass(app);
    EXPECT_EQ(backend.requests_to(nudge + std::to_string(c.position) + "&").size(), 1u) << c.rows;
    EXPECT_EQ(backend.requests_to(phone + std::to_string(c.position) + "&").size(), 1u) << c.rows;
    EXPECT_EQ(backend.requests_to("/rest/v1/events?to_user=eq.user-1&kind=eq.nudge&order=id.desc").size(),
              0u);
    EXPECT_EQ(backend.requests_to("/rest/v1/events?kind=eq.phone&order=id.desc").size(), 0u) << c.rows;
  }
  // Before any event existed (-1), a row numbered 0 is no position either.
  with_account(app, [](AccountState& s) { s.newest_nudge_id = -1; });
  backend.on("GET", nudge + "-1&order=id.asc&select=id,payload", json_reply(200, json::array({row(0)})));
  sync_pass(app);
  EXPECT_EQ(with_account(app, [](AccountState& s) { return s.newest_nudge_id; }), -1);
}

// Each row appears first alone, then together with id 14. A row whose id can still be read moves
// the position to 13. The bare string "13" has no id, so the position stays at 12, and the second
// reply from 12 repeats it alongside row 14.
TEST_F(SyncTest, RowsThatCannotBeReadArePassedOverAndTheNextEventIsShown) {
  // Rows a partner could once store through the back-end: each comes with id 13, and the
  // partner's next nudge and phone event (id 14) must still show, in both feeds.
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  struct Case {
    std::string row;
    std::int64_t position;  // after the pass that met it: past it, when it has an id
  };
  // The rows are, in order: too deep inside the payload, too deep outside it before the id, a mode
  // that is an object, a payload that is an array, a payload that is a string, and a row that is
  // not an object.
  const Case cases[] = {
      {R"({"id":13,"user_id":"p","payload":{"state":"left","mode":"building","x":)" + deep + "}}", 13},
      {R"({"user_id":"p","more":)" + deep + R"(,"id":13,"payload":{"state":"left","mode":"building"}})", 13},
      {R"({"id":13,"user_id":"p","payload":{"state":"left","mode":{"name":"building"}}})", 13},
      {R"({"id":13,"user_id":"p","payload":["left","building"]})", 13},
      {R"({"id":13,"user_id":"p","payload":"left"})", 13},
      {R"("13")", 12},
  };
  const std::string nudge = "/rest/v1/events?to_user=eq.user-1&kind=eq.nudge&id=gt.";
  const std::string nudge_tail = "&order=id.asc&select=id,payload";
  const std::string phone = "/rest/v1/events?kind=eq.phone&id=gt.";
  const std::string phone_tail = "&order=id.asc&select=id,user_id,payload";
  const std::string next_nudge = R"({"id":14,"payload":{"mode":"planning","started":true}})";
  const std::string next_phone = R"({"id":14,"user_id":"p","payload":{"state":"back","away_sec":95}})";
  backend.on("POST", "/rest/v1/rpc/partner_status", json_reply(200, {{"id", "p"}, {"name", "Sam Lee"}}));
  for (const Case& c : cases) {
    feeds_at(12);
    // From where the position stands, the back-end answers the row, then it and the next one.
    backend.on("GET", nudge + "12" + nudge_tail,
               {Reply{200, "[" + c.row + "]", {}}, Reply{200, "[" + c.row + "," + next_nudge + "]", {}}});
    backend.on("GET", phone + "12" + phone_tail,
               {Reply{200, "[" + c.row + "]", {}}, Reply{200, "[" + c.row + "," + next_phone + "]", {}}});
    backend.on("GET", nudge + "13" + nudge_tail, Reply{200, "[" + next_nudge + "]", {}});
    backend.on("GET", phone + "13" + phone_tail, Reply{200, "[" + next_phone + "]", {}});

    // None of these rows produce a card or banner, even when their state is "left".
    sync_pass(app);
    EXPECT_FALSE(has_card(app)) << c.row;
    EXPECT_EQ(banner_text(app), "") << c.row;
    EXPECT_EQ(with_account(app, [](AccountState& s) { return s.newest_nudge_id; }), c.position) << c.row;
    EXPECT_EQ(with_account(app, [](AccountState& s) { return s.newest_phone_id; }), c.position) << c.row;

    // An away_sec of 95 rounds to 2 minutes in the banner, the same as 90 does in the phone-banner
    // table.
    sync_pass(app);
    auto card = card_current(app);
    ASSERT_TRUE(card) << c.row;
    EXPECT_EQ(card_json(*card), R"({"kind":"nudge","name":"Sam Lee","mode":"planning","started":true})");
    EXPECT_EQ(banner_text(app), "Sam put the phone down again after 2 min.") << c.row;
    EXPECT_EQ(with_account(app, [](AccountState& s) { return s.newest_nudge_id; }), 14) << c.row;
    EXPECT_EQ(with_account(app, [](AccountState& s) { return s.newest_phone_id; }), 14) << c.row;
  }
}

// The first case shows 13 and moves to 14 past the deep row. The second skips the deep row 13 and
// the array-payload row 15, shows 14, and still moves to 15.
TEST_F(SyncTest, AnUnreadableRowAmongReadableOnesHidesOnlyItself) {
  // One answer mixes them: the newest readable row is shown, wherever the unreadable ones
  // stand, and the position moves past the last row. The deep row's payload is plain: only
  // the part nested too deep, outside it, makes that row (and no other) unreadable.
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  const auto deep_row = [&](int id) {
    return R"({"more":)" + deep + R"(,"id":)" + std::to_string(id) + R"(,"payload":{"mode":"studying"}})";
  };
  const auto good_row = [](int id) {
    return R"({"id":)" + std::to_string(id) + R"(,"payload":{"mode":"planning","started":true}})";
  };
  struct Case {
    std::string rows;
    std::int64_t position;
  };
  const Case cases[] = {
      {"[" + good_row(13) + "," + deep_row(14) + "]", 14},
      {"[" + deep_row(13) + "," + good_row(14) + R"(,{"id":15,"payload":["studying"]}])", 15},
  };
  backend.on("POST", "/rest/v1/rpc/partner_status", json_reply(200, {{"id", "p"}, {"name", "Sam Lee"}}));
  for (const Case& c : cases) {
    with_account(app, [](AccountState& s) { s.newest_nudge_id = 12; });
    hide_card(app);
    backend.on("GET",
               "/rest/v1/events?to_user=eq.user-1&kind=eq.nudge&id=gt.12&order=id.asc&select=id,payload",
               Reply{200, c.rows, {}});
    sync_pass(app);
    auto card = card_current(app);
    ASSERT_TRUE(card) << c.rows;
    EXPECT_EQ(card_json(*card), R"({"kind":"nudge","name":"Sam Lee","mode":"planning","started":true})");
    EXPECT_EQ(with_account(app, [](AccountState& s) { return s.newest_nudge_id; }), c.position) << c.rows;
  }
}

// A nudge that arrives while a session runs, or while a card is already up, moves the position to
// 13 without showing a card. The existing card stays as it was.
TEST_F(SyncTest, ANudgeDuringASessionOrOverACardIsConsumedQuietly) {
  const std::string poll = "/rest/v1/events?to_user=eq.user-1&kind=eq.nudge&id=gt.";
  const std::string tail = "&order=id.asc&select=id,payload";
  const std::uint64_t started = kNow - 600;
  // The poll from 13 answers nothing, so the pass that follows has no event to show.
  backend.on("GET", poll + "12" + tail,
             json_reply(200, json::array({{{"id", 13}, {"payload", {{"mode", "building"}}}}})));
  backend.on("GET", poll + "13" + tail, json_reply(200, json::array()));
  for (const bool in_session : {true, false}) {
    with_account(app, [](AccountState& s) { s.newest_nudge_id = 12; });
    // `shown` is the card already on screen in the card case; it must still be the current card
    // after the pass.
    const cards::Allow shown{"Essay"};
    if (in_session)
      run_session(started, 0);
    else
      show_card(app, shown);

    sync_pass(app);
    EXPECT_EQ(with_account(app, [](AccountState& s) { return s.newest_nudge_id; }), 13) << in_session;
    auto card = card_current(app);
    if (in_session)
      EXPECT_FALSE(card);
    else
      EXPECT_TRUE(card && card_json(*card) == card_json(shown)) << (card ? card_json(*card) : "no card");

    // The session is over, or the card answered: the next pass shows nothing of that nudge.
    {
      std::lock_guard lock(app.state.mu);
      app.state.session.reset();
    }
    hide_card(app);
    sync_pass(app);
    EXPECT_FALSE(has_card(app)) << in_session;
  }
}

// phone_banner_text takes the row, the caller's own user id and the partner's name. Rows from "me"
// use the "You" forms. An empty block counts as no block. A missing, negative or fractional
// away_sec gives no time. Otherwise the time rounds to the nearest minute: 29 gives none, 30 to 89
// give 1 min, 90 gives 2 min.
TEST(PhoneBanner, TextsByWhoStateBlockAndTimeAway) {
  auto row = [](const char* who, json payload) {
    return json{{"id", 1}, {"user_id", who}, {"payload", payload}};
  };
  struct Case {
    json row;
    std::optional<std::string> name;
    std::optional<std::string> text;
  };
  const std::optional<std::string> sam = "Sam Lee";
  const Case cases[] = {
      {row("me", {{"state", "left"}}), sam, "You picked up your phone."},
      {row("me", {{"state", "left"}, {"block", ""}}), sam, "You picked up your phone."},
      {row("me", {{"state", "left"}, {"block", "Essay"}}), sam,
       "You picked up your phone. Essay is still on."},
      {row("p", {{"state", "left"}}), sam, "Sam picked up their phone."},
      {row("p", {{"state", "left"}, {"block", "Essay"}}), sam, "Sam picked up their phone during Essay."},
      {row("p", {{"state", "back"}, {"away_sec", 29}}), sam, "Sam put the phone down again."},
      {row("p", {{"state", "back"}, {"away_sec", 30}}), sam, "Sam put the phone down again after 1 min."},
      {row("p", {{"state", "back"}, {"away_sec", 89}}), sam, "Sam put the phone down again after 1 min."},
      {row("p", {{"state", "back"}, {"away_sec", 90}}), sam, "Sam put the phone down again after 2 min."},
      {row("p", {{"state", "back"}, {"away_sec", -1}}), sam, "Sam put the phone down again."},
      {row("p", {{"state", "back"}, {"away_sec", 1.5}}), sam, "Sam put the phone down again."},
      {row("p", {{"state", "back"}}), sam, "Sam put the phone down again."},
      {row("me", {{"state", "back"}, {"away_sec", 600}}), sam, "You put the phone down again after 10 min."},
      {row("p", {{"state", "left"}}), std::string(""), " picked up their phone."},
      {row("p", {{"state", "left"}}), std::nullopt, "Your partner picked up their phone."},
      {row("p", {{"state", "lost"}}), sam, std::nullopt},
      {row("p", {{"state", 1}}), sam, std::nullopt},
      {json{{"id", 1}, {"user_id", "p"}}, sam, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(phone_banner_text(c.row, "me", c.name), c.text) << c.row;
}

// With no back-end id for the session, no progress is sent.
TEST_F(SyncTest, ProgressIsReportedOncePerMinuteAndStampedEvenWhenItFails) {
  const std::uint64_t started = kNow - 600;
  run_session(started, 300.9);
  sync_pass(app);
  EXPECT_EQ(sent("PATCH", "/rest/v1/sessions"), 0u);  // no back-end id yet

  // The queue maps the session's origin to its back-end id. The quote in that id is
  // percent-encoded in the target as %22, and the 300.9 focused seconds are sent as 300.
  with_queue([&](Queue& q) { q.ids[started] = "s\"1"; });
  backend.on("PATCH", "/rest/v1/sessions", json_reply(500, json::object()));
  sync_pass(app);
  auto patches = backend.requests_to("/rest/v1/sessions");
  ASSERT_EQ(patches.size(), 1u);
  EXPECT_EQ(patches[0].target, "/rest/v1/sessions?id=eq.s%221");
  EXPECT_EQ(patches[0].body, R"({"focused_sec":300})");

  // The failed PATCH still counts as the last report: 59 s later nothing is sent, and at 60 s the
  // second report goes out.
  clock.advance(59s);
  sync_pass(app);
  EXPECT_EQ(sent("PATCH", "/rest/v1/sessions"), 1u);
  clock.advance(1s);
  sync_pass(app);
  EXPECT_EQ(sent("PATCH", "/rest/v1/sessions"), 2u);
}

// The profile is fetched on the first pass, not again 44 s later, and again at 45 s.
// mark_profile_refresh_due forces a fetch on the next pass even though only 5 s have passed.
TEST_F(SyncTest, TheProfileIsRefreshedEvery45SecondsAndAtOnceAfterASave) {
  sync_pass(app);
  EXPECT_EQ(sent("GET", "/rest/v1/profiles"), 1u);
  EXPECT_EQ(account_view(app)["name"], "Bob");
  clock.advance(44s);
  sync_pass(app);
  EXPECT_EQ(sent("GET", "/rest/v1/profiles"), 1u);
  clock.advance(1s);
  sync_pass(app);
  EXPECT_EQ(sent("GET", "/rest/v1/profiles"), 2u);
  clock.advance(5s);
  mark_profile_refresh_due(app);
  sync_pass(app);
  EXPECT_EQ(sent("GET", "/rest/v1/profiles"), 3u);
}

// block_row trims the name and pads the start to "07:05". Day 9 is dropped from the days list, and
// a minute count of 0 is sent as 5.
TEST(BlockRows, OneRowPerUsableBlock) {
  auto b = block("b1", " Deep work ", BlockKind::studying, "7:5", 0, {1, 3, 9}, "2025-06-15");
  auto row = block_row(b, "u");
  ASSERT_TRUE(row);
  EXPECT_EQ(
      row->dump(),
      R"({"date":null,"days":[1,3],"id":"b1","kind":"studying","minutes":5,"name":"Deep work","nudge":false,)"
      R"("skip":[],"start":"07:05","user_id":"u"})");
  // With 9 as its only day and no date, a block has no usable day, so no row is made.
  EXPECT_FALSE(block_row(block("b", "x", BlockKind::building, "9:00", 30, {9}), "u"));
  // Out-of-range values are clamped: a start of "25:70" becomes "23:59" and 2000 minutes become
  // 1440. A dated block sends an empty days list.
  auto dated = block_row(block("b", "x", BlockKind::building, "25:70", 2000, {9}, "2025-06-15"), "u");
  ASSERT_TRUE(dated);
  EXPECT_EQ((*dated)["days"], json::array());
  EXPECT_EQ((*dated)["date"], "2025-06-15");
  EXPECT_EQ((*dated)["start"], "23:59");
  EXPECT_EQ((*dated)["minutes"], 1440);
  // A name that is only whitespace, or an empty id, gives no row.
  EXPECT_FALSE(block_row(block("b", " \t", BlockKind::building, "9:00", 30), "u"));
  EXPECT_FALSE(block_row(block("", "x", BlockKind::building, "9:00", 30), "u"));
  // An id longer than 64 characters is cut to 64, and the name is cut to 40 characters.
  auto cut = block_row(
      block(std::string(65, 'i'), std::string(41, 'e') + "\u00e9", BlockKind::building, "9:00", 30), "u");
  ASSERT_TRUE(cut);
  EXPECT_EQ((*cut)["id"], std::string(64, 'i'));
  EXPECT_EQ((*cut)["name"], std::string(40, 'e'));
}

TEST_F(SyncTest, TheDayPlanGoesUpOnceAndItsDeletedBlocksArePruned) {
  // 2025-06-15 is a Sunday; these blocks apply every day, 1500 minutes in all.
  save_blocks({block("a\"1", "Write", BlockKind::building, "9:00", 900),
               block("b", "Read", BlockKind::studying, "16:00", 600),
               block("c", "Walk", BlockKind::offline, "18:00", 60)});
  sync_pass(app);
  auto target = backend.requests_to("/rest/v1/profiles?id=eq.user-1");
  std::vector<Recorded> patches;
  for (const auto& r : target)
    if (r.method == "PATCH") patches.push_back(r);
  ASSERT_EQ(patches.size(), 1u);
  EXPECT_EQ(patches[0].body, R"({"daily_target_min":1440,"tz":"Europe/Berlin"})");

  // All blocks go up in one upsert keyed on user_id and id, with duplicates merged.
  auto upload = backend.requests_to("/rest/v1/blocks?on_conflict=user_id,id");
  ASSERT_EQ(upload.size(), 1u);
  EXPECT_EQ(upload[0].header("Prefer"), "resolution=merge-duplicates,return=minimal");
  auto rows = upload[0].json();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]["id"], "a\"1");
  EXPECT_EQ(rows[0]["updated_at"], "2025-06-15T15:06:40+00:00");
  // The prune deletes the user's rows whose id is not in the uploaded list. Each id is
  // double-quoted, an inner quote is backslash-escaped, and the whole filter is percent-encoded.
  auto deletes = backend.requests_to("/rest/v1/blocks?user_id=");
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_EQ(deletes[0].target,
            "/rest/v1/blocks?user_id=eq.user-1&id=not.in.(%22a%5C%221%22,%22b%22,%22c%22)");

  // Unchanged: nothing goes out again, the target included.
  backend.clear();
  clock.advance(45s);
  sync_pass(app);
  EXPECT_EQ(sent("GET", "/rest/v1/profiles"), 1u);
  EXPECT_EQ(sent("PATCH", "/rest/v1/profiles"), 0u);
  EXPECT_EQ(backend.requests_to("/rest/v1/blocks").size(), 0u);

  // All blocks gone: one delete of everything, remembered.
  save_blocks({});
  mark_profile_refresh_due(app);
  sync_pass(app);
  deletes = backend.requests_to("/rest/v1/blocks");
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_EQ(deletes[0].method, "DELETE");
  EXPECT_EQ(deletes[0].target, "/rest/v1/blocks?user_id=eq.user-1");
}

// The first pass's DELETE fails, so the second pass uploads and prunes again. After that succeeds,
// the third pass sends neither request, which leaves two of each.
TEST_F(SyncTest, AFailedPruneUploadsAgainNextTime) {
  save_blocks({block("a", "Write", BlockKind::building, "9:00", 30)});
  backend.on("DELETE", "/rest/v1/blocks", json_reply(500, json::object()));
  sync_pass(app);
  clock.advance(45s);
  backend.on("DELETE", "/rest/v1/blocks", Reply{204, "", {}});
  sync_pass(app);
  clock.advance(45s);
  sync_pass(app);
  EXPECT_EQ(sent("POST", "/rest/v1/blocks"), 2u);
  EXPECT_EQ(sent("DELETE", "/rest/v1/blocks"), 2u);
}

// When the settings file cannot be parsed, no block request is made, so the remote blocks are
// neither replaced nor deleted.
TEST_F(SyncTest, AnUnreadableSettingsFileLeavesTheRemoteDayPlanAlone) {
  home.put("config.json", "{broken");
  sync_pass(app);
  EXPECT_EQ(backend.requests_to("/rest/v1/blocks").size(), 0u);
}

// Three requests arrive. The account view lists all three, but each refresh shows at most one
// card, and a refresh only shows one after the previous card was hidden.
TEST_F(SyncTest, NewRequestsGetOneCardPerRefresh) {
  backend.on("POST", "/rest/v1/rpc/incoming_requests",
             json_reply(200, json::array({{{"id", "r1"}, {"name", "Al"}, {"username", "al"}},
                                          {{"id", "r2"}, {"username", "cy"}},
                                          {{"id", 3}}})));
  sync_pass(app);
  EXPECT_EQ(shown_card(), R"({"kind":"request","id":"r1","name":"Al","username":"al"})");
  EXPECT_EQ(account_view(app)["requests"].size(), 3u);
  hide_card(app);
  clock.advance(45s);
  sync_pass(app);
  // A request without a name is shown with an empty name.
  EXPECT_EQ(shown_card(), R"({"kind":"request","id":"r2","name":"","username":"cy"})");
  hide_card(app);
  clock.advance(45s);
  sync_pass(app);
  EXPECT_FALSE(has_card(app));  // the numeric id is never offered
}

// A nudge still queued when the app was killed: the relaunched app's first pass flushes before
// it has asked who the partner is. The nudge waits for that answer, then goes to the partner,
// or is dropped when there is none.
TEST_F(SyncTest, ANudgeQueuedBeforeARelaunchWaitsUntilThePartnerIsKnown) {
  backend.on("POST", "/rest/v1/events", json_reply(201, json::array({{{"id", 1}}})));
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {R"({"id":"p","name":"Sam"})", {"p"}},
      {"null", {}},
  };
  for (const auto& [status, nudged] : cases) {
    SCOPED_TRACE(status);
    backend.clear();
    sign_in_file();  // the relaunch: the state loads afresh, with no partner in it
    backend.on("POST", "/rest/v1/rpc/partner_status", Reply{200, status, {}});
    enqueue_op(op::Nudge{R"({"mode":"building","started":true})"});
    sync_pass(app);
    sync_pass(app);
    std::vector<std::string> to;
    for (const auto& r : backend.requests_to("/rest/v1/events"))
      if (r.method == "POST") to.push_back(r.json().value("to_user", ""));
    EXPECT_EQ(to, nudged);
    EXPECT_TRUE(load_queue().ops.empty());
  }
}

// The partner is never learnt (partner_status refused every time): the nudge waits in its
// place, and the reports behind it, and those of later sessions, go meanwhile.
TEST_F(SyncTest, ANudgeWaitingForThePartnerHoldsBackNoReport) {
  backend.on("POST", "/rest/v1/rpc/end_session", Reply{204, "", {}});
  backend.on("POST", "/rest/v1/events", json_reply(201, json::array({{{"id", 1}}})));
  for (const int refused : {404, 500}) {
    SCOPED_TRACE(refused);
    backend.clear();
    backend.on("POST", "/rest/v1/rpc/start_session",
               std::vector<Reply>{json_reply(200, {{"id", "s1"}}), json_reply(200, {{"id", "s2"}})});
    sign_in_file();  // a relaunch: the partner is not known yet
    backend.on("POST", "/rest/v1/rpc/partner_status", json_reply(refused, {{"message", "no"}}));
    const op::Nudge nudge{R"({"mode":"building","started":true})"};
    // The queue is set to exactly these three ops with no ids stored, so the nudge sits between
    // its session's start and end.
    ASSERT_TRUE(with_queue([&](Queue& q) {
      q = Queue{{op::Start{100, "Essay", Mode::building, std::nullopt}, nudge,
                 op::End{100, "done", std::nullopt, 60, 160}},
                {}};
    }));
    sync_pass(app);
    enqueue_op(op::Start{200, "Essay", Mode::building, std::nullopt});
    enqueue_op(op::End{200, "done", std::nullopt, 30, 230});
    sync_pass(app);
    sync_pass(app);
    // What reached the back-end, in order: "start <its time>", "end <session id>".
    std::vector<std::string> reports;
    for (const Recorded& r : backend.requests()) {
      if (r.target == "/rest/v1/rpc/start_session")
        reports.push_back("start " + r.json().value("started_at", ""));
      if (r.target == "/rest/v1/rpc/end_session") reports.push_back("end " + r.json().value("session", ""));
    }
    EXPECT_EQ(reports, (std::vector<std::string>{"start " + rfc3339(100), "end s1", "start " + rfc3339(200),
                                                 "end s2"}));
    EXPECT_EQ(sent("POST", "/rest/v1/events"), 0u);
    // Ids are stripped before comparing: afterwards only the nudge is left in the queue.
    EXPECT_EQ(queue_json(Queue{without_ids(load_queue().ops), {}}), queue_json(Queue{{nudge}, {}}));
  }
}

// A 503, a reply slower than the 300 ms time limit, and a 401 each leave the queue file byte for
// byte unchanged.
TEST_F(SyncTest, FaultsLoseNothingAndPassesNeverOverlap) {
  enqueue_op(op::Start{1, "A", Mode::building, std::nullopt});
  const std::string queued = file("sync-queue.json");
  app.account.time_limit = 300ms;
  backend.on("POST", "/auth/v1/token",
             json_reply(200, {{"access_token", "a2"},
                              {"refresh_token", "r2"},
                              {"expires_in", 3600},
                              {"user", {{"id", "user-1"}}}}));
  const std::vector<Reply> faults = {json_reply(503, json::object()), Reply{200, "{}", 1000ms},
                                     json_reply(401, json::object())};
  for (const Reply& fault : faults) {
    backend.on("POST", "/rest/v1/rpc/start_session", fault);
    sync_pass(app);
    EXPECT_EQ(file("sync-queue.json"), queued);
  }
  // After the 401 the token counts as expired: the pass's next call refreshed it.
  EXPECT_EQ(backend.requests_to("/auth/v1/token").size(), 1u);
  // With the fresh token, the start goes through without another refresh. The op leaves the queue,
  // and its time 1 maps to s1.
  backend.on("POST", "/rest/v1/rpc/start_session", json_reply(200, {{"id", "s1"}}));
  sync_pass(app);
  EXPECT_EQ(backend.requests_to("/auth/v1/token").size(), 1u);
  EXPECT_EQ(file("sync-queue.json"), R"({"ops":[],"ids":{"1":"s1"}})");

  // Two passes start together while partner_status takes 200 ms. Only one partner_status request
  // is recorded, so the two passes did not both run.
  backend.clear();
  backend.on("POST", "/rest/v1/rpc/partner_status", Reply{200, "null", 200ms});
  std::thread a([&] { sync_pass(app); });
  std::thread b([&] { sync_pass(app); });
  a.join();
  b.join();
  EXPECT_EQ(backend.requests_to("/rest/v1/rpc/partner_status").size(), 1u);
}

// The test builds its own App with real HTTP against the fake back-end and a controlled clock, and
// drives the background loop.
TEST(SyncLoop, PassesAreEightSecondsApart) {
  TempHome home;
  FakeBackend backend;
  backend.configure();
  home.put("account.json", account_json(test_account(4'000'000'000)));
  backend.on("POST", "/rest/v1/rpc/partner_status", Reply{200, "null", {}});
  HeadlessShell shell;
  SimulatedDesktop desktop;
  ControlledClock clock(kNow);
  CurlHttp http;
  RecordingProcesses processes(&desktop);
  App app(shell, desktop, clock, http, processes);
  auto passes = [&] { return backend.requests_to("/rest/v1/rpc/partner_status").size(); };

  // Nothing may return between the start of the loop and its join (a thread left running
  // ends the whole program): the waits below are expectations, not assertions.
  std::thread loop([&] { sync_loop(app); });
  // wait_for_sleepers(1) returns once the loop is asleep on the clock, by which time the first
  // pass has already run.
  EXPECT_TRUE(clock.wait_for_sleepers(1));
  EXPECT_EQ(passes(), 1u);
  // 7 s later the loop is still asleep. At 8 s it runs the second pass.
  clock.advance(7s);
  EXPECT_EQ(passes(), 1u);
  clock.advance(1s);
  EXPECT_TRUE(clock.wait_for_sleepers(1));
  EXPECT_EQ(passes(), 2u);
  // A back-end that is down does not end the loop.
  backend.on("POST", "/rest/v1/rpc/partner_status", json_reply(500, json::object()));
  clock.advance(8s);
  EXPECT_TRUE(clock.wait_for_sleepers(1));
  backend.on("POST", "/rest/v1/rpc/partner_status", Reply{200, "null", {}});
  clock.advance(8s);
  EXPECT_TRUE(clock.wait_for_sleepers(1));
  EXPECT_EQ(passes(), 4u);
  // The stop flag is read after the loop wakes, so the clock must advance once more before the
  // loop ends and join can return.
  app.account.stop_loop = true;
  clock.advance(8s);
  loop.join();
  ::unsetenv("QUELLMARK_SUPABASE_URL");
  ::unsetenv("QUELLMARK_SUPABASE_ANON_KEY");
}

}  // namespace
}  // namespace quellmark::testing
