// The account and partner commands on the fake back-end.
#include "account/partner.hpp"

#include <gtest/gtest.h>

#include "account/account_app.hpp"
#include "account/services.hpp"
#include "config/config_file.hpp"
#include "platform/ticking_clock.hpp"

namespace quellmark::testing {
namespace {

using nlohmann::json;

using PartnerTest = AccountTest;

TEST_F(PartnerTest, AccountViewCases) {
  PageJson fresh = account_view(app);
  // SetUp configured the fake back-end, so "configured" is true. With nobody signed in every field
  // is null or empty, except "share", which defaults to "totals".
  EXPECT_EQ(
      fresh.dump(),
      R"({"configured":true,"signed_in":false,"email":null,"name":null,"username":null,"share":"totals",)"
      R"("pending_email":null,"online":false,"asked":null,"partner":null,"requests":[]})");

  Account a = test_account();
  a.asked = "alice";
  sign_in_file(a);
  app.account.state.reset();
  // State set directly in memory. A non-string profile name shows as null in the view, while an
  // empty "share" is passed through as "".
  with_account(app, [](AccountState& s) {
    s.profile = json{{"name", 7}, {"username", "bob"}, {"share", ""}};
    s.partner = json{{"id", "p"}, {"name", "Sam Lee"}};
    s.requests = {json{{"id", "r1"}}};
    s.online = true;
  });
  ::setenv("QUELLMARK_SUPABASE_URL", "", 1);  // signed in but not configured
  EXPECT_EQ(
      account_view(app).dump(),
      R"({"configured":false,"signed_in":true,"email":"bob@example.com","name":null,"username":"bob",)"
      R"("share":"","pending_email":null,"online":true,"asked":"alice","partner":{"id":"p","name":"Sam Lee"},)"
      R"("requests":[{"id":"r1"}]})");
}

TEST(Usernames, NormaliseAndCheck) {
  // Normalising trims the spaces, strips every leading "@" and lowercases the rest.
  EXPECT_EQ(normalise_username(" @@Bob_1 "), "bob_1");
  EXPECT_TRUE(valid_username("bob_1"));
  // In turn these are too short (2), contain a dot, are too long (21) and contain a non-ASCII
  // letter. Exactly 20 ASCII characters are accepted.
  for (const char* bad : {"ab", "bob.smith", "abcdefghijklmnopqrstu", "b\u00f6b"})
    EXPECT_FALSE(valid_username(normalise_username(bad))) << bad;
  EXPECT_TRUE(valid_username(std::string(20, 'a')));
  // Names are cut to 40 characters, and a blank name falls back to the username.
  EXPECT_EQ(display_name(std::string(50, 'x'), "bob"), std::string(40, 'x'));
  EXPECT_EQ(display_name("  ", "bob"), "bob");
  // After the leading space is trimmed, é plus 39 "y" make the 40 characters. The é counts as one
  // character, though it takes two bytes.
  EXPECT_EQ(display_name(" \u00e9" + std::string(45, 'y'), "bob"), "\u00e9" + std::string(39, 'y'));
}

TEST_F(PartnerTest, SetProfileSendsTheNormalisedValuesAndWordsRefusals) {
  // The sign-in check comes first. Once signed in, an invalid username is refused before any
  // request, which the zero count confirms.
  EXPECT_EQ(account_set_profile(app, "Bob", "bob").error(), "Not signed in");
  sign_in_file();
  EXPECT_EQ(account_set_profile(app, "Bob", "ab").error(), "3 to 20 letters, numbers or _");
  EXPECT_EQ(backend.count(), 0u);

  backend.on("PATCH", "/rest/v1/profiles", Reply{204, "", {}});
  // The blank name falls back to the normalised username, so both fields are sent as "bob_1".
  ASSERT_TRUE(account_set_profile(app, "  ", " @@Bob_1 "));
  auto patch = backend.requests_to("/rest/v1/profiles?id=eq.user-1");
  ASSERT_GE(patch.size(), 1u);
  EXPECT_EQ(patch[0].method, "PATCH");
  EXPECT_EQ(patch[0].body, R"({"name":"bob_1","username":"bob_1"})");
  // The inline pass refreshed the profile at once.
  EXPECT_EQ(backend.requests_to("/rest/v1/profiles?id=eq.user-1&select=name,username,share").size(), 1u);

  // A 409, or a 400 whose message contains "unique", becomes "@<normalised name> is taken.". Any
  // other 400 passes its message through, and a 503 gets the offline sentence.
  const std::pair<Reply, std::string> refusals[] = {
      {json_reply(409, {{"code", "23505"}, {"message", "duplicate key value violates unique constraint"}}),
       "@bob_1 is taken."},
      {json_reply(409, {{"message", "duplicate username"}}), "@bob_1 is taken."},
      {json_reply(400, {{"message", "the username must be unique"}}), "@bob_1 is taken."},
      {json_reply(400, {{"message", "new row violates check constraint"}}),
       "new row violates check constraint"},
      {json_reply(503, {{"message", "x"}}), "Can't reach Quellmark right now. Check your connection."},
  };
  for (const auto& [reply, text] : refusals) {
    backend.on("PATCH", "/rest/v1/profiles", reply);
    EXPECT_EQ(account_set_profile(app, "Bob", "@@Bob_1").error(), text);
  }
}

TEST_F(PartnerTest, RequestAnswersAndTheAskedName) {
  sign_in_file();
  struct Case {
    Reply reply;
    std::string answer;  // or the error
    bool ok;
    std::optional<std::string> asked;
  };
  // Status "requested" stores the asked name normalised, and "partnered" stores none. A non-string
  // status counts as "requested". Error answers leave the asked name unset.
  const Case cases[] = {
      {json_reply(200, {{"status", "requested"}}), "requested", true, "alice"},
      {json_reply(200, {{"status", "partnered"}}), "partnered", true, std::nullopt},
      {json_reply(200, {{"status", 5}}), "requested", true, "alice"},
      {json_reply(400, {{"message", "self"}}), "That's you.", false, std::nullopt},
      {json_reply(400, {{"message", "not_found"}}), "Nobody has that username.", false, std::nullopt},
      {json_reply(400, {{"message", "already_partnered"}}), "One of you already has a partner.", false,
       std::nullopt},
      {json_reply(503, {{"message", "x"}}), "Can't reach Quellmark right now. Check your connection.", false,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    // Each case starts again from the stored account with no asked name, so no earlier case's
    // value carries over.
    sign_in_file();
    app.account.state.reset();
    backend.on("POST", "/rest/v1/rpc/request_partner", c.reply);
    auto status = partner_request(app, " @Alice ");
    if (c.ok)
      EXPECT_EQ(*status, c.answer);
    else
      EXPECT_EQ(status.error(), c.answer);
    auto stored = load_account();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->asked, c.asked);
  }
  // The RPC gets the username exactly as typed, while the stored asked name is the normalised one.
  EXPECT_EQ(backend.last_body("/rest/v1/rpc/request_partner"), R"({"username":" @Alice "})");
}

TEST_F(PartnerTest, CheckOrderOfShareNudgeAndCancel) {
  // The share value is checked, case-sensitively, before the sign-in. A nudge with no partner held
  // fails without a request.
  EXPECT_EQ(partner_set_share(app, "Totals").error(), "bad share");
  EXPECT_EQ(partner_set_share(app, "projects").error(), "Not signed in");
  EXPECT_EQ(partner_nudge(app).error(), "No partner");
  EXPECT_EQ(backend.count(), 0u);

  sign_in_file();
  backend.on("PATCH", "/rest/v1/profiles", Reply{204, "", {}});
  with_account(app, [](AccountState& s) { s.profile = json{{"name", "Bob"}}; });
  // Only the share field is patched, and the view shows the new value at once.
  ASSERT_TRUE(partner_set_share(app, "nothing"));
  EXPECT_EQ(account_view(app)["share"], "nothing");
  EXPECT_EQ(backend.last_body(), R"({"share":"nothing"})");

  with_account(app, [](AccountState& s) { s.partner = json{{"id", "p"}}; });
  backend.on("POST", "/rest/v1/events", json_reply(201, json::array()));
  ASSERT_TRUE(partner_nudge(app));
  // Keys are sorted, and the partner's id from the state becomes "to_user".
  EXPECT_EQ(backend.last_body(), R"({"kind":"nudge","payload":{"mode":null,"started":false},"to_user":"p"})");

  // Nothing outstanding: no call, the file is rewritten, the page is told.
  backend.clear();
  std::size_t events = partner_events();
  ASSERT_TRUE(partner_cancel(app));
  EXPECT_EQ(backend.count(), 0u);
  EXPECT_EQ(partner_events(), events + 1);
}

TEST_F(PartnerTest, RespondRemovesEveryRowOfThatIdAndLeaveForgetsThePartner) {
  sign_in_file();
  with_account(app, [](AccountState& s) {
    // Two rows carry "r1", and one row has a numeric id.
    s.requests = {json{{"id", "r1"}}, json{{"id", "r2"}}, json{{"id", "r1"}}, json{{"id", 1}}};
    s.partner = json{{"id", "p"}};
  });
  backend.on("POST", "/rest/v1/rpc/respond_partner", Reply{204, "", {}});
  ASSERT_TRUE(partner_respond(app, "r1", true));
  auto responses = backend.requests_to("/rest/v1/rpc/respond_partner");
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(responses[0].body, R"({"accept":true,"request":"r1"})");
  auto left = with_account(app, [](AccountState& s) { return s.requests; });
  // Every "r1" row is gone after one response, and rows with other ids, including the numeric one,
  // stay.
  EXPECT_EQ(json(left), json::parse(R"([{"id":"r2"},{"id":1}])"));

  backend.on("POST", "/rest/v1/rpc/leave_partner", json_reply(400, {{"message", "no partner"}}));
  // A failed leave keeps the cached partner; only a successful one forgets it.
  EXPECT_EQ(partner_leave(app).error(), "no partner");
  EXPECT_TRUE(has_cached_partner(app));
  backend.on("POST", "/rest/v1/rpc/leave_partner", Reply{204, "", {}});
  ASSERT_TRUE(partner_leave(app));
  EXPECT_FALSE(has_cached_partner(app));
}

TEST_F(PartnerTest, FindPassesTheAnswerThrough) {
  sign_in_file();
  backend.on("POST", "/rest/v1/rpc/find_user", Reply{200, "null", {}});
  EXPECT_TRUE(partner_find(app, "al")->is_null());
  backend.on("POST", "/rest/v1/rpc/find_user",
             json_reply(200, {{"username", "al"}, {"name", "Al"}, {"x", 1}}));
  // The answer is passed through whole, extra fields included; the dump lists keys sorted.
  EXPECT_EQ(partner_find(app, "al")->dump(), R"({"name":"Al","username":"al","x":1})");
}

TEST(StartToo, PicksTheRunningBlockOfTheMode) {
  Config config;
  Block offline{"o", "Walk", BlockKind::offline, "10:00", 60, {}, "2025-06-15", false, {}, "", "", {}};
  Block build{"b", "Build", BlockKind::building, "10:00", 30, {}, "2025-06-15", false, {}, "", "", {}};
  config.blocks = {offline, build};
  // 2025-06-15 10:15 in Berlin (summer time: UTC+2).
  FakeClock at_1015(1'749'975'300);
  // At 10:15 both blocks are running. With no mode given, the building block "b" is chosen, and
  // the running offline-kind block is not. A given mode wins over any block.
  EXPECT_EQ(start_too_choice(config, at_1015, std::nullopt), StartChoice(std::string("b")));
  EXPECT_EQ(start_too_choice(config, at_1015, Mode::studying), StartChoice(Mode::studying));
  // 900 seconds later, at 10:30, the 30-minute building block has ended, so the choice falls back
  // to studying.
  FakeClock at_1030(1'749'976'200);
  EXPECT_EQ(start_too_choice(config, at_1030, std::nullopt), StartChoice(Mode::studying));
}

TEST(StartToo, TakesTheDateAndTheMinuteFromOneReading) {
  // A block of the next day at this same late minute: it is not running at 23:59:59, nor
  // at 00:00:00 on its own day.
  Config config;
  config.blocks = {
      Block{"n", "Late", BlockKind::building, "23:30", 30, {}, "2025-06-16", false, {}, "", "", {}}};
  TickingClock at_235959(1'750'024'799);  // 2025-06-15 23:59:59 in Berlin
  // The block sits on the next day at 23:30. A choice that took the date from a later reading than
  // the minute could pair that day with 23:59 and find the block running.
  EXPECT_EQ(start_too_choice(config, at_235959, std::nullopt), StartChoice(Mode::studying));
}

}  // namespace
}  // namespace quellmark::testing
