// account.json, the account state and the fresh access token.
#include "account/store.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <thread>

#include "account/account_app.hpp"
#include "account/queue.hpp"
#include "account/services.hpp"

namespace quellmark::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

using StoreTest = AccountTest;

// expires_in is a json value so that tests can pass non-numbers, negatives and fractions.
json auth_answer(const std::string& access, const std::string& refresh, json expires_in = 3600) {
  return {{"access_token", access},
          {"token_type", "bearer"},
          {"expires_in", expires_in},
          {"refresh_token", refresh},
          {"user", {{"id", "user-1"}, {"email", "new@example.com"}}}};
}

TEST_F(StoreTest, AccountFileIsExactAndOwnerOnly) {
  // A pre-existing file with mode 0644 checks that saving both replaces the content and tightens
  // the mode to 0600.
  home.put("account.json", "old");
  ::chmod(account_path().c_str(), 0644);
  Account a{"u\"1", "\u00e9@x.io", "acc", "ref", 42, std::nullopt};
  save_account(a);
  // The exact format uses two-space indentation, a fixed field order, an escaped quote, a raw
  // non-ASCII character and an explicit null for `asked`.
  EXPECT_EQ(file("account.json"),
            "{\n  \"user_id\": \"u\\\"1\",\n  \"email\": \"\u00e9@x.io\",\n  \"access_token\": \"acc\",\n"
            "  \"refresh_token\": \"ref\",\n  \"expires_at\": 42,\n  \"asked\": null\n}");
  struct stat st {};
  ASSERT_EQ(::stat(account_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(load_account(), a);

  a.asked = "alice";
  save_account(a);
  EXPECT_EQ(load_account(), a);
  // Saving nullopt deletes the file instead of writing an empty account.
  save_account(std::nullopt);
  EXPECT_EQ(file("account.json"), "<missing>");
}

TEST_F(StoreTest, AccountReaderIsStrict) {
  const std::string base = R"("user_id":"u","email":"e","access_token":"a","refresh_token":"r")";
  // Unknown keys are accepted and `asked` may be a string or null. expires_at must be a
  // non-negative integer, so -1 and 1.0 both fail. A duplicate key, trailing text after the object
  // or a missing email also makes the read fail.
  const std::pair<std::string, bool> cases[] = {
      {"{" + base + R"(,"expires_at":5,"extra":[1]})", true},
      {"{" + base + R"(,"expires_at":5,"asked":"al"})", true},
      {"{" + base + R"(,"expires_at":5,"asked":null})", true},
      {"{" + base + R"(,"expires_at":-1})", false},
      {"{" + base + R"(,"expires_at":1.0})", false},
      {"{" + base + R"(,"expires_at":5,"email":"f"})", false},
      {"{" + base + R"(,"expires_at":5} x)", false},
      {R"({"user_id":"u","access_token":"a","refresh_token":"r","expires_at":5})", false},
  };
  for (const auto& [text, ok] : cases) EXPECT_EQ(read_account(text).ok(), ok) << text;
}

TEST_F(StoreTest, SignedInNeedsTheBackEndConfiguredButTheUserIdDoesNot) {
  EXPECT_FALSE(is_signed_in(app));
  sign_in_file();
  ::setenv("QUELLMARK_SUPABASE_URL", "", 1);
  EXPECT_FALSE(is_signed_in(app));
  EXPECT_EQ(current_user_id(app), "user-1");
  backend.configure();
  EXPECT_TRUE(is_signed_in(app));
}

TEST_F(StoreTest, TheTokenIsRefreshedWithinItsLastMinute) {
  backend.on("POST", "/auth/v1/token", json_reply(200, auth_answer("access-2", "refresh-2")));
  // With 61 s left no refresh happens; at 60 s left one does, so a token is refreshed once it is
  // 60 s or less from expiry.
  sign_in_file(test_account(kNow + 61));
  EXPECT_EQ(fresh_access_token(app), "access-1");
  EXPECT_EQ(backend.count(), 0u);

  with_account(app, [](AccountState& s) {
    ASSERT_TRUE(s.account);
    s.account->expires_at = kNow + 60;
  });
  EXPECT_EQ(fresh_access_token(app), "access-2");
  auto sent = backend.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].target, "/auth/v1/token?grant_type=refresh_token");
  EXPECT_EQ(sent[0].body, R"({"refresh_token":"refresh-1"})");
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer anon-key");
  auto stored = load_account();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->access_token, "access-2");
  EXPECT_EQ(stored->expires_at, static_cast<std::uint64_t>(kNow + 3600));
}

// Only a 400 invalid_grant signs the user out. A 401, a 503, an HTML page or an answer with no
// refresh token each return no token but keep the account. A renewal without an email stores "",
// keeps `asked`, and replaces the non-numeric expires_in with 3600 s.
TEST_F(StoreTest, RefreshOutcomes) {
  struct Case {
    const char* name;
    Reply reply;
    bool signed_out;
    std::optional<std::string> token;
  };
  json no_refresh = auth_answer("access-2", "x");
  no_refresh.erase("refresh_token");
  json no_email = auth_answer("access-2", "refresh-2", "soon");
  no_email["user"].erase("email");
  const Case cases[] = {
      {"renewed", json_reply(200, no_email), false, "access-2"},
      {"incomplete", json_reply(200, no_refresh), false, std::nullopt},
      {"expired", json_reply(401, {{"msg", "x"}}), false, std::nullopt},
      {"fault", json_reply(503, {{"message", "x"}}), false, std::nullopt},
      {"portal page", Reply{404, "<html>login</html>", {}}, false, std::nullopt},
      {"refused",
       json_reply(400, {{"error", "invalid_grant"}, {"error_description", "Invalid Refresh Token"}}), true,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Expiry is already past, so every call must try a refresh.
    Account old = test_account(kNow - 5);
    old.asked = "alice";
    sign_in_file(old);
    home.put("sync-queue.json", R"({"ops":[{"op":"nudge","payload":null}],"ids":{"7":"s7"}})");
    // The in-memory state is dropped so it reloads from the file; the nudge id and online flag are
    // then set to see whether a sign-out resets them.
    app.account.state.reset();
    with_account(app, [](AccountState& s) {
      s.newest_nudge_id = 9;
      s.online = true;
    });
    backend.on("POST", "/auth/v1/token", c.reply);

    EXPECT_EQ(fresh_access_token(app), c.token);
    if (c.signed_out) {
      EXPECT_EQ(file("account.json"), "<missing>");
      EXPECT_EQ(file("sync-queue.json"), R"({"ops":[],"ids":{}})");
      EXPECT_FALSE(is_signed_in(app));
      EXPECT_EQ(with_account(app, [](AccountState& s) { return s.newest_nudge_id; }), 0);
    } else if (c.token) {
      auto stored = load_account();
      ASSERT_TRUE(stored);
      EXPECT_EQ(stored->asked, "alice");
      EXPECT_EQ(stored->email, "");
      EXPECT_EQ(stored->expires_at, static_cast<std::uint64_t>(kNow + 3600));  // "soon" is no number
    } else {
      EXPECT_EQ(file("account.json"), account_json(old));
      EXPECT_TRUE(is_signed_in(app));
      EXPECT_EQ(with_account(app, [](AccountState& s) { return s.newest_nudge_id; }), 9);
    }
  }
}

// Eight threads call while a 200 ms refresh is in flight; they all receive its result, and only
// one request is sent.
TEST_F(StoreTest, ConcurrentCallersShareOneRefresh) {
  Reply slow = json_reply(200, auth_answer("access-2", "refresh-2"));
  slow.delay = 200ms;
  backend.on("POST", "/auth/v1/token", slow);
  sign_in_file(test_account(kNow));
  std::vector<std::thread> threads;
  std::vector<std::optional<std::string>> tokens(8);
  for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { tokens[i] = fresh_access_token(app); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(backend.requests_to("/auth/v1/token").size(), 1u);
  for (const auto& t : tokens) EXPECT_EQ(t, "access-2");
}

TEST_F(StoreTest, ASignOutDuringARefreshIsNotUndone) {
  Reply slow = json_reply(200, auth_answer("access-2", "refresh-2"));
  slow.delay = 300ms;
  backend.on("POST", "/auth/v1/token", slow);
  sign_in_file(test_account(kNow));
  std::optional<std::string> token = "unset";
  std::thread refresh([&] { token = fresh_access_token(app); });
  // The sign-out lands at about 100 ms, inside the 300 ms refresh, so the refresh's answer must be
  // discarded and not written back.
  std::this_thread::sleep_for(100ms);
  with_account(app, [](AccountState& s) {
    save_account(std::nullopt);
    s = AccountState{};
  });
  refresh.join();
  EXPECT_EQ(token, std::nullopt);
  EXPECT_EQ(file("account.json"), "<missing>");
  EXPECT_FALSE(is_signed_in(app));
}

TEST_F(StoreTest, AccountFromAuth) {
  const std::uint64_t now = 1000;
  // A non-object answer, or a user id that is a number, yields no account.
  EXPECT_FALSE(account_from_auth(json::array(), std::nullopt, now));
  EXPECT_FALSE(account_from_auth(json{{"user", {{"id", 5}}}, {"access_token", "a"}, {"refresh_token", "r"}},
                                 std::nullopt, now));
  for (json expires : {json(-5), json(1.5), json("60"), json(nullptr)}) {
    auto a = account_from_auth(auth_answer("a", "r", expires), "al", now);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->expires_at, now + 3600) << expires;
    EXPECT_EQ(a->asked, "al");
  }
  // No minimum lifetime is applied: an expires_in of 60 from now 0 gives expires_at 60.
  auto short_lived = account_from_auth(auth_answer("a", "r", 60), std::nullopt, 0);
  ASSERT_TRUE(short_lived);
  EXPECT_EQ(short_lived->expires_at, 60u);
}

TEST_F(StoreTest, CachedPartnerAndProfileRefreshMark) {
  EXPECT_FALSE(has_cached_partner(app));
  with_account(app, [](AccountState& s) {
    s.partner = json{{"id", "p"}};
    s.profile_refreshed_at = Instant{};
  });
  EXPECT_TRUE(has_cached_partner(app));
  // Marking the profile due clears profile_refreshed_at, while the cached partner stays.
  mark_profile_refresh_due(app);
  EXPECT_FALSE(with_account(app, [](AccountState& s) { return s.profile_refreshed_at.has_value(); }));
}

}  // namespace
}  // namespace quellmark::testing
