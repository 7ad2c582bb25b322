// Sign-in by code, link or tokens, and sign-out, on the fake back-end.
#include "account/sign_in.hpp"

#include <gtest/gtest.h>

#include "account/account_app.hpp"
#include "account/client.hpp"
#include "account/queue.hpp"
#include "focus/state.hpp"

namespace quellmark::testing {
namespace {

using nlohmann::json;

using SignInTest = AccountTest;

// A successful token answer from the auth service; `user` sets the returned id, so a test can sign
// in again as the stored user-1 or as another user.
json auth_answer(const std::string& user = "user-1") {
  return {{"access_token", "acc-new"},
          {"token_type", "bearer"},
          {"expires_in", 3600},
          {"refresh_token", "ref-new"},
          {"user", {{"id", user}, {"email", "bob@example.com"}}}};
}

// The user of the stored account, or "<signed out>".
std::string stored_user() {
  auto account = load_account();
  return account ? account->user_id : "<signed out>";
}

// Query and fragment pairs come back in order with duplicates kept ("a" twice). Only values are
// percent-decoded: broken escapes such as "%4" and "%zz" stay as typed, the invalid UTF-8 byte
// "%FF" becomes U+FFFD, and "+" is not read as a space. Keys stay raw ("%41"). A key with no "="
// ("g") is dropped, and only the first "=" splits, so "h==x" gives "=x".
TEST(LinkParams, DecodeLenientlyAndKeepKeysRaw) {
  auto p = link_params("https://x.io/cb?a=%41&b=%4&c=%zz#d=%C3%A9&e=%FF&f=1+2&%41=k&g&h==x&a=last");
  const std::vector<std::pair<std::string, std::string>> want = {
      {"a", "A"},   {"b", "%4"},  {"c", "%zz"}, {"d", "\u00e9"}, {"e", "\ufffd"},
      {"f", "1+2"}, {"%41", "k"}, {"h", "=x"},  {"a", "last"}};
  EXPECT_EQ(p, want);
}

TEST_F(SignInTest, SendCodeTrimsAndLowerCasesTheAddress) {
  // Both malformed addresses are refused before any request is made, as the zero request count
  // below shows.
  EXPECT_EQ(account_send_code(app, "bob@example").error(), "That doesn't look like an email.");
  EXPECT_EQ(account_send_code(app, "bob.example.com").error(), "That doesn't look like an email.");
  EXPECT_EQ(backend.count(), 0u);

  backend.on("POST", "/auth/v1/otp", json_reply(200, json::object()));
  ASSERT_TRUE(account_send_code(app, " Bob@Example.COM "));
  auto sent = backend.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, R"({"create_user":true,"email":"bob@example.com"})");
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer anon-key");
  EXPECT_EQ(with_account(app, [](AccountState& s) { return s.pending_email; }), "bob@example.com");

  backend.on("POST", "/auth/v1/otp", json_reply(429, {{"msg", "slow"}}));
  EXPECT_EQ(account_send_code(app, "al@x.io").error(),
            "Can't reach Quellmark right now. Check your connection.");
  EXPECT_EQ(with_account(app, [](AccountState& s) { return s.pending_email; }), "bob@example.com");
}

TEST_F(SignInTest, TheWayFollowsWhatThePastedTextHolds) {
  struct Case {
    std::string text;
    std::string target;  // the request made; "" for none
    std::string body;
    std::string error;  // the answer when no request succeeds
  };
  // Fragment tokens are checked against /auth/v1/user using the pasted access token. A non-numeric
  // expires_in ("abc") falls back to 3600 s. A token_hash link goes to verify, with "magiclink" as
  // the default type, and "token" overrides "token_hash". A link with only an access token gets
  // the same answer as a bare code. A token holding CR/LF is refused without a request.
  const Case cases[] = {
      {"https://x.io/cb#access_token=at&refresh_token=rt&expires_in=abc&type=magiclink", "/auth/v1/user", "",
       ""},
      {"https://x.io/cb?token_hash=th&type=signup", "/auth/v1/verify",
       R"({"token_hash":"th","type":"signup"})", ""},
      {"https://x.io/cb?token_hash=th", "/auth/v1/verify", R"({"token_hash":"th","type":"magiclink"})", ""},
      {"https://x.io/cb?token_hash=th&token=tk", "/auth/v1/verify",
       R"({"token_hash":"tk","type":"magiclink"})", ""},
      {"https://x.io/cb#access_token=at", "", "", "Ask for a code first."},
      {"123456", "", "", "Ask for a code first."},
      {"https://x.io/cb#access_token=a%0D%0AX:1&refresh_token=rt", "", "",
       "That link didn't work: it may have been used or expired. Send a new one."},
  };
  backend.on("GET", "/auth/v1/user", json_reply(200, {{"id", "user-1"}, {"email", "bob@example.com"}}));
  backend.on("POST", "/auth/v1/verify", json_reply(200, auth_answer()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    backend.clear();
    // Each case starts with no in-memory account state, so no address is pending; this is why the
    // bare code and the access-token-only link are refused.
    app.account.state.reset();
    auto done = account_verify(app, c.text);
    auto auth = backend.requests_to("/auth/v1/");
    if (c.target.empty()) {
      EXPECT_EQ(done.error(), c.error);
      EXPECT_TRUE(auth.empty());
      continue;
    }
    ASSERT_TRUE(done) << done.error();
    ASSERT_EQ(auth.size(), 1u);
    EXPECT_EQ(auth[0].target, c.target);
    EXPECT_EQ(auth[0].body, c.body);
    // Only the token way stores exactly the pasted tokens; the other ways store whatever the
    // verify answer holds.
    if (c.target == "/auth/v1/user") {
      EXPECT_EQ(auth[0].header("Authorization"), "Bearer at");
      auto a = load_account();
      ASSERT_TRUE(a);
      EXPECT_EQ(a->access_token, "at");
      EXPECT_EQ(a->refresh_token, "rt");
      EXPECT_EQ(a->expires_at, static_cast<std::uint64_t>(kNow + 3600));
    }
  }
}

TEST_F(SignInTest, VerifyOutcomesPerWay) {
  struct Way {
    const char* text;
    const char* method;
    const char* path;
    const char* refused;
  };
  const Way ways[] = {
      {"123456", "POST", "/auth/v1/verify", "That code didn't work. Check it, or send a new one."},
      {"https://x.io/#access_token=at&refresh_token=rt", "GET", "/auth/v1/user",
       "That link didn't work: it may have been used or expired. Send a new one."},
      {"https://x.io/?token_hash=th&type=magiclink", "POST", "/auth/v1/verify",
       "That link didn't work: it may have been used or expired. Send a new one."},
  };
  // Same auth answer, but its user has no id, so the answer cannot yield an account.
  json no_user = auth_answer();
  no_user["user"].erase("id");
  struct Outcome {
    Reply reply;
    std::string error;  // "" = signed in
  };
  for (const Way& way : ways) {
    // The user endpoint answers with a bare user object, while verify answers with a full auth
    // answer, so the success and missing-id replies are built differently for each way.
    const bool user_info = std::string(way.path) == "/auth/v1/user";
    // These four outcomes cover both kinds of refusal: a 200 carrying user-2 signs in, a 200
    // without an id is rejected as unexpected, a 403 gives the way's own refusal text, and a 503
    // gives the connection message.
    const Outcome outcomes[] = {
        {json_reply(200, user_info ? json{{"id", "user-2"}, {"email", "x@y.z"}} : auth_answer("user-2")), ""},
        {json_reply(200, user_info ? json{{"email", "x@y.z"}} : no_user),
         "Unexpected answer from the server."},
        {json_reply(
             403, {{"code", 403}, {"error_code", "otp_expired"}, {"msg", "Token has expired or is invalid"}}),
         way.refused},
        {json_reply(503, {{"message", "down"}}), "Can't reach Quellmark right now. Check your connection."},
    };
    for (const Outcome& o : outcomes) {
      SCOPED_TRACE(std::string(way.text) + " -> " + std::to_string(o.reply.status));
      // Signed in as user-1 with a report queued; a code was asked for.
      sign_in_file();
      app.account.state.reset();
      with_account(app, [](AccountState& s) { s.pending_email = "bob@example.com"; });
      // Each outcome starts with one queued operation and a session id mapping, so the test can
      // tell which parts a user switch clears.
      home.put("sync-queue.json", R"({"ops":[{"op":"nudge","payload":null}],"ids":{"7":"s7"}})");
      const std::string queue_before = file("sync-queue.json");
      backend.on(way.method, way.path, o.reply);

      auto done = account_verify(app, way.text);
      if (o.error.empty()) {
        ASSERT_TRUE(done) << done.error();
        EXPECT_EQ(stored_user(), "user-2");
        EXPECT_EQ(with_account(app, [](AccountState& s) { return s.pending_email; }), std::nullopt);
        // Another user: the queued operations go, the session ids stay.
        EXPECT_EQ(file("sync-queue.json"), R"({"ops":[],"ids":{"7":"s7"}})");
      } else {
        // A failed verify changes nothing: the stored user, the pending address and the queue
        // file, byte for byte, all stay as they were.
        EXPECT_EQ(done.error(), o.error);
        EXPECT_EQ(stored_user(), "user-1");
        EXPECT_EQ(with_account(app, [](AccountState& s) { return s.pending_email; }), "bob@example.com");
        EXPECT_EQ(file("sync-queue.json"), queue_before);
      }
    }
  }
}

// When the verify answer names the user already stored, the queued start is kept rather than
// dropped.
TEST_F(SignInTest, SigningInAgainAsTheSameUserKeepsTheQueue) {
  sign_in_file();
  with_account(app, [](AccountState& s) { s.pending_email = "bob@example.com"; });
  enqueue_op(op::Start{5, "A", Mode::building, std::nullopt});
  const std::string before = file("sync-queue.json");
  backend.on("POST", "/auth/v1/verify", json_reply(200, auth_answer("user-1")));
  // The inline pass cannot send it: it stays.
  backend.on("POST", "/rest/v1/rpc/start_session", json_reply(503, json::object()));
  ASSERT_TRUE(account_verify(app, "123456"));
  EXPECT_EQ(file("sync-queue.json"), before);
  EXPECT_GE(partner_events(), 1u);
}

TEST_F(SignInTest, AskForACodeAfterARestart) {
  backend.on("POST", "/auth/v1/otp", json_reply(200, json::object()));
  ASSERT_TRUE(account_send_code(app, "bob@example.com"));
  app.account.state.reset();  // the pending address lives in memory only
  EXPECT_EQ(account_verify(app, "123456").error(), "Ask for a code first.");
}

// A session that has run 100 s of focused time since `origin`.
void run_session(App& app, std::uint64_t origin) {
  // segment_focused is 100.7 s, and the end report sends focused_sec 100, so the fraction is
  // dropped rather than rounded.
  Session s;
  s.project.name = "Essay";
  s.origin = origin;
  s.segment_start = origin;
  s.segment_focused = 100.7;
  std::lock_guard lock(app.state.mu);
  app.state.session = s;
}

// The end goes at the time of the sign-out, or, where the clock was set back since the session
// began, no earlier than its start plus its focused time.
TEST_F(SignInTest, SignOutReportsTheRunningSessionsEndFirst) {
  // In the first case origin is kNow-200, so the end is simply kNow. In the second, origin
  // kNow+3600 lies ahead of the clock, so the end becomes origin + 100 = kNow+3700.
  const struct Case {
    const char* name;
    std::uint64_t origin;
    std::uint64_t ended_at;
  } cases[] = {{"the clock as it was", kNow - 200, kNow},
               {"the clock set back an hour since the session began", kNow + 3600, kNow + 3600 + 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    backend.clear();
    sign_in_file();
    run_session(app, c.origin);
    // Mapping the session's origin to the server id "s1" is what lets the end report name the
    // session.
    with_queue([&](Queue& q) { q.ids[c.origin] = "s1"; });
    backend.on("POST", "/rest/v1/rpc/end_session", Reply{204, "", {}});
    account_sign_out(app);
    auto ends = backend.requests_to("/rest/v1/rpc/end_session");
    ASSERT_EQ(ends.size(), 1u);
    // The end report is sent before the account is removed, because it still needs the account's
    // credentials.
    EXPECT_EQ(ends[0].body, R"({"device":null,"ended_at":")" + rfc3339(c.ended_at) +
                                R"(","focused_sec":100,"note":null,"reason":"done","session":"s1"})");
    EXPECT_EQ(file("account.json"), "<missing>");
    EXPECT_EQ(file("sync-queue.json"), R"({"ops":[],"ids":{}})");
    EXPECT_TRUE(status_snapshot(app).has_value());  // the session itself goes on
  }
}

// The queued start is tried once and fails with a 503, so the session never gets a server id and
// no end is sent. Sign-out still completes: the file, the queue and the in-memory state are all
// cleared.
TEST_F(SignInTest, SignOutWithTheBackEndDown) {
  sign_in_file();
  run_session(app, kNow - 200);
  enqueue_op(op::Start{kNow - 200, "Essay", Mode::building, std::nullopt});
  backend.on("POST", "/rest/v1/rpc/start_session", json_reply(503, json::object()));
  account_sign_out(app);
  EXPECT_EQ(backend.requests_to("/rest/v1/rpc/start_session").size(), 1u);
  EXPECT_EQ(backend.requests_to("/rest/v1/rpc/end_session").size(), 0u);
  EXPECT_EQ(file("account.json"), "<missing>");
  EXPECT_EQ(file("sync-queue.json"), R"({"ops":[],"ids":{}})");
  EXPECT_FALSE(app.account.state.has_value());
  EXPECT_FALSE(is_signed_in(app));
  EXPECT_EQ(partner_events(), 1u);
}

// With no account there is nothing to report, and the queue file reads back as empty.
TEST_F(SignInTest, SignOutWhileSignedOutSendsNothing) {
  account_sign_out(app);
  EXPECT_EQ(backend.count(), 0u);
  EXPECT_EQ(file("sync-queue.json"), R"({"ops":[],"ids":{}})");
}

}  // namespace
}  // namespace quellmark::testing
