// The back-end client against loopback servers: settings, answer mapping, request bytes,
// transport faults, the 401 rule and the user's sentences.
#include "account/client.hpp"

#include <gtest/gtest.h>

#include "account/account_app.hpp"

namespace quellmark::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

using ClientTest = AccountTest;

// Each case sets both variables and calls backend_config() afresh, so a passing run shows the
// settings are read from the environment at the call, not kept from an earlier one.
TEST_F(ClientTest, SettingsComeFromTheEnvironmentOnEveryCall) {
  struct Case {
    const char* url;
    const char* key;
    std::optional<std::string> base;  // none: not configured
  };
  const Case cases[] = {
      {"http://h", "k", "http://h"},
      {"http://h///", "k", "http://h"},
      {"/", "k", ""},  // emptiness is judged before the trailing "/" go
      {"", "k", std::nullopt},
      {"http://h", "", std::nullopt},
      {nullptr, "k", std::nullopt},  // unset, and this build has no built-in address
  };
  for (const Case& c : cases) {
    if (c.url)
      ::setenv("QUELLMARK_SUPABASE_URL", c.url, 1);
    else
      ::unsetenv("QUELLMARK_SUPABASE_URL");
    ::setenv("QUELLMARK_SUPABASE_ANON_KEY", c.key, 1);
    auto config = backend_config();
    // The unset case has a null url, so the message prints "unset" instead of passing a null
    // pointer to the stream.
    ASSERT_EQ(config.has_value(), c.base.has_value()) << (c.url ? c.url : "unset");
    if (config) {
      EXPECT_EQ(config->base_url, *c.base);
      EXPECT_EQ(config->public_key, c.key);
    }
  }
}

TEST_F(ClientTest, AnswersMapToValuesAndErrorTexts) {
  struct Case {
    int status;
    std::string body;
    std::optional<json> value;  // success
    std::string error;          // otherwise
  };
  std::string invalid_utf8 = "\"\xff\"";
  // Nested deeper than any reader takes: refused as a text that does not parse.
  const std::string deep = std::string(150'000, '[') + std::string(150'000, ']');
  // The deep array sits under "x" so that the whole error body fails to parse, and "message" is
  // never read.
  const std::string deep_message = R"({"message":"m","x":)" + deep + "}";
  // A success returns the parsed body. Text that does not parse comes back as a JSON string. An
  // empty, whitespace-only, non-UTF-8 or over-cap body (10 MiB plus one byte) comes back as null.
  // For failures the text comes from the first string found in error_description, message or msg,
  // falling back to "error <status>". Statuses 5xx, 408, 429 and 401 are offline and get "offline:
  // <status> " before that text.
  const Case cases[] = {
      {204, "", json(nullptr), ""},
      {200, "hello", json("hello"), ""},
      {200, " \n ", json(nullptr), ""},
      {200, R"({"a":[1,2]})", json{{"a", {1, 2}}}, ""},
      {200, invalid_utf8, json(nullptr), ""},
      {201, std::string(10 * 1024 * 1024 + 1, ' '), json(nullptr), ""},  // over the cap counts as empty
      {200, deep, json(deep), ""},
      {400, deep_message, std::nullopt, "error 400"},
      {400, R"({"message":5,"msg":"m"})", std::nullopt, "m"},
      {400, R"({"error_description":"d","message":null})", std::nullopt, "d"},
      {404, "", std::nullopt, "error 404"},
      {403, "<html>no</html>", std::nullopt, "error 403"},
      {503, R"({"message":"x"})", std::nullopt, "offline: 503 x"},
      {500, "", std::nullopt, "offline: 500 error 500"},
      {408, "", std::nullopt, "offline: 408 error 408"},
      {429, R"({"msg":"slow down"})", std::nullopt, "offline: 429 slow down"},
      {401, R"({"msg":"expired"})", std::nullopt, "offline: 401 expired"},
  };
  for (const Case& c : cases) {
    // on() replaces the route's script, so each case answers only with its own reply.
    backend.on("GET", "/rest/v1/t", Reply{c.status, c.body, {}});
    auto answer = rest_request(app, "GET", "/rest/v1/t", std::nullopt, std::nullopt, kReturnRepresentation);
    if (c.value) {
      ASSERT_TRUE(answer) << c.status << " " << answer.error();
      EXPECT_EQ(*answer, *c.value) << c.status;
    } else {
      ASSERT_FALSE(answer) << c.status;
      EXPECT_EQ(answer.error(), c.error);
      // The kind is offline exactly when the text starts with "offline", and the loop checks this
      // for every case.
      EXPECT_EQ(answer.error_kind() == ErrorKind::offline, c.error.starts_with("offline")) << c.status;
    }
  }
}

TEST_F(ClientTest, HeadersGoInOrderAndTheBodyIsCompactWithSortedKeys) {
  // A raw socket server is used because the HTTP library would hide header order and the exact
  // bytes. The "//" appended to its URL checks that the request target still starts with a single
  // slash.
  RawServer raw(RawServer::Action::answer,
                "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
  ::setenv("QUELLMARK_SUPABASE_URL", (raw.url() + "//").c_str(), 1);
  json body = {{"b", 1}, {"a", "\u00e9"}, {"c", {{"z", nullptr}, {"y", true}}}};
  auto answer =
      rest_request(app, "PATCH", "/rest/v1/profiles?id=eq.u%22", body, std::string("tok"), "return=minimal");
  ASSERT_TRUE(answer) << answer.error();
  const std::string r = raw.raw();
  // rfind(prefix, 0) == 0 is a starts-with test. The "%22" in the query is expected on the wire
  // exactly as given, not encoded again.
  ASSERT_EQ(r.rfind("PATCH /rest/v1/profiles?id=eq.u%22 HTTP/1.1\r\n", 0), 0u) << r;
  // Wrapping a header in CRLF on both sides matches whole lines only. The first header still
  // qualifies, because the request line ends with CRLF.
  auto at = [&](const std::string& line) { return r.find("\r\n" + line + "\r\n"); };
  ASSERT_NE(at("apikey: anon-key"), std::string::npos) << r;
  // The expected order is apikey, then Authorization, then Content-Type, then Prefer.
  EXPECT_LT(at("apikey: anon-key"), at("Authorization: Bearer tok"));
  EXPECT_LT(at("Authorization: Bearer tok"), at("Content-Type: application/json"));
  EXPECT_LT(at("Content-Type: application/json"), at("Prefer: return=minimal"));
  // This presence check is needed because a missing Prefer would give npos, the largest value, and
  // the comparison above would then pass anyway.
  EXPECT_NE(at("Prefer: return=minimal"), std::string::npos);
  // The body is compact, with keys sorted at every depth ("a" before "b", "y" before "z"), and the
  // é is sent as raw UTF-8 rather than an escape.
  EXPECT_EQ(r.substr(r.find("\r\n\r\n") + 4), "{\"a\":\"\u00e9\",\"b\":1,\"c\":{\"y\":true,\"z\":null}}");
}

TEST_F(ClientTest, GetAndDeleteSendOnlyTheKeyAndTheBearer) {
  backend.on("DELETE", "/rest/v1/blocks", Reply{204, "", {}});
  backend.on("GET", "/rest/v1/events", json_reply(200, json::array()));
  backend.on("POST", "/rest/v1/rpc/x", Reply{204, "", {}});
  // This GET is given a body, which must be dropped from the request.
  ASSERT_TRUE(rest_request(app, "GET", "/rest/v1/events?kind=eq.phone", json{{"x", 1}}, std::nullopt,
                           kReturnRepresentation));
  ASSERT_TRUE(rest_request(app, "DELETE", "/rest/v1/blocks?user_id=eq.u", std::nullopt, std::string("tok"),
                           "return=minimal"));
  ASSERT_TRUE(rest_request(app, "POST", "/rest/v1/rpc/x", std::nullopt, std::nullopt, kReturnRepresentation));
  auto sent = backend.requests();
  ASSERT_EQ(sent.size(), 3u);
  // The GET and the DELETE carry no Prefer, no Content-Type and no body, although the GET was
  // given a body and the DELETE a Prefer value.
  for (int i = 0; i < 2; ++i) {
    EXPECT_FALSE(sent[i].has_header("Prefer"));
    EXPECT_FALSE(sent[i].has_header("Content-Type"));
    EXPECT_EQ(sent[i].body, "");
    EXPECT_EQ(sent[i].header("apikey"), "anon-key");
  }
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer anon-key");  // no user: the key is the bearer
  EXPECT_EQ(sent[1].header("Authorization"), "Bearer tok");
  // A POST without a body still sends its Prefer header, with an explicit zero length.
  EXPECT_EQ(sent[2].header("Prefer"), "return=representation");  // no body: sent empty
  EXPECT_EQ(sent[2].header("Content-Length"), "0");
}

TEST_F(ClientTest, NothingIsSentUnconfiguredOrWithABadMethod) {
  // Method names are checked case-sensitively, and the check is made while the client is
  // configured. The next step then shows the not-configured error on its own.
  EXPECT_EQ(rest_request(app, "PUT", "/x", std::nullopt, std::nullopt, "").error(), "bad method");
  EXPECT_EQ(rest_request(app, "get", "/x", std::nullopt, std::nullopt, "").error(), "bad method");
  ::setenv("QUELLMARK_SUPABASE_URL", "", 1);
  EXPECT_EQ(rest_request(app, "GET", "/x", std::nullopt, std::nullopt, "").error(),
            "Accounts aren't set up in this build");
  // The count is zero: neither refusal reached the server.
  EXPECT_EQ(backend.count(), 0u);
}

TEST_F(ClientTest, ARedirectIsAnAnswerAndIsNotFollowed) {
  FakeBackend elsewhere;
  RawServer raw(RawServer::Action::answer, "HTTP/1.1 302 Found\r\nLocation: " + elsewhere.url() +
                                               "/steal\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  ::setenv("QUELLMARK_SUPABASE_URL", raw.url().c_str(), 1);
  // The 302 points at a second live server. The expected count of zero there proves the redirect
  // was returned as an answer and not followed.
  auto answer =
      rest_request(app, "POST", "/auth/v1/otp", json::object(), std::nullopt, kReturnRepresentation);
  // A redirect maps to a plain "error 302", which is not an offline status.
  EXPECT_EQ(answer.error(), "error 302");
  EXPECT_EQ(elsewhere.count(), 0u);
}

// The 300 ms limit keeps the stalled case short. The 5 s bound checks that the limit ended the
// wait, with room for slow machines.
TEST_F(ClientTest, TransportFaultsAreOfflineErrorsWithinTheLimit) {
  app.account.time_limit = 300ms;
  {
    RawServer dropped(RawServer::Action::close);
    ::setenv("QUELLMARK_SUPABASE_URL", dropped.url().c_str(), 1);
    auto answer = rest_request(app, "GET", "/x", std::nullopt, std::nullopt, "");
    EXPECT_TRUE(answer.error().starts_with("offline: ")) << answer.error();
    EXPECT_EQ(answer.error_kind(), ErrorKind::offline);
  }
  {
    RawServer stalled(RawServer::Action::stall);
    ::setenv("QUELLMARK_SUPABASE_URL", stalled.url().c_str(), 1);
    auto t0 = std::chrono::steady_clock::now();
    auto answer = rest_request(app, "GET", "/x", std::nullopt, std::nullopt, "");
    EXPECT_TRUE(answer.error().starts_with("offline: ")) << answer.error();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
  }
  ::setenv("QUELLMARK_SUPABASE_URL", "http://127.0.0.1:1", 1);
  EXPECT_TRUE(
      rest_request(app, "GET", "/x", std::nullopt, std::nullopt, "").error().starts_with("offline: "));
}

TEST_F(ClientTest, AHeaderValueThatCouldInjectALineIsNeverSent) {
  // The bearer holds a CR LF pair. The request is refused before anything is sent, and the error
  // text leaves the token out.
  auto answer = rest_request(app, "GET", "/x", std::nullopt, std::string("tok\r\nX-Evil: 1"), "");
  EXPECT_EQ(answer.error(), "offline: a header value cannot be sent");
  EXPECT_EQ(answer.error_kind(), ErrorKind::offline);
  EXPECT_EQ(answer.error().find("tok"), std::string::npos);
  EXPECT_EQ(backend.count(), 0u);
}

TEST_F(ClientTest, A401ToAUserRequestExpiresTheCachedTokenOnly) {
  sign_in_file();
  const std::string stored = file("account.json");
  backend.on("GET", "/rest/v1/t", Reply{401, R"({"msg":"JWT expired"})", {}});

  // The expiry of the account held in memory; none once it is gone.
  auto held_expiry = [&] {
    // Reads under the account lock and gives the in-memory expiry, or none when no account is
    // held.
    return with_account(
        app, [](AccountState& s) { return s.account ? std::optional(s.account->expires_at) : std::nullopt; });
  };
  // Without a token, a 401 only produces the error, and the held expiry stays unchanged.
  auto anonymous = rest_request(app, "GET", "/rest/v1/t", std::nullopt, std::nullopt, "");
  EXPECT_EQ(anonymous.error(), "offline: 401 JWT expired");
  EXPECT_EQ(held_expiry(), test_account().expires_at);

  auto user = rest_request(app, "GET", "/rest/v1/t", std::nullopt, std::string("access-1"), "");
  EXPECT_EQ(user.error(), "offline: 401 JWT expired");
  EXPECT_EQ(held_expiry(), 0u);
  EXPECT_EQ(file("account.json"), stored);
}

TEST_F(ClientTest, CallRpcNeedsAToken) {
  // No account is held, so the call fails with "Not signed in" before any request is made.
  EXPECT_EQ(call_rpc(app, "partner_status", json::object()).error(), "Not signed in");
  EXPECT_EQ(backend.count(), 0u);

  sign_in_file();
  backend.on("POST", "/rest/v1/rpc/find_user", json_reply(200, {{"name", "Al"}, {"username", "al"}}));
  auto found = call_rpc(app, "find_user", json{{"username", "al"}});
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ((*found)["name"], "Al");
  auto sent = backend.requests();
  ASSERT_EQ(sent.size(), 1u);
  // Once signed in, the stored access token becomes the bearer and the arguments are sent as a
  // compact body.
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer access-1");
  EXPECT_EQ(sent[0].header("Prefer"), "return=representation");
  EXPECT_EQ(sent[0].body, R"({"username":"al"})");
}

TEST(PartnerErrorMessage, TranslatesOnlyTheWholeCodes) {
  struct Case {
    std::string in;
    ErrorKind kind;
    std::string out;
  };
  // Only exact, case-sensitive codes are translated. "offlin" and "Self" come back unchanged, and
  // so does any other text of kind other.
  const Case cases[] = {
      {"self", ErrorKind::other, "That's you."},
      {"not_found", ErrorKind::other, "Nobody has that username."},
      {"already_partnered", ErrorKind::other, "One of you already has a partner."},
      {"offline", ErrorKind::offline, "Can't reach Quellmark right now. Check your connection."},
      {"offline: 503 x", ErrorKind::offline, "Can't reach Quellmark right now. Check your connection."},
      {"offlin", ErrorKind::other, "offlin"},
      {"Self", ErrorKind::other, "Self"},
      {"Not signed in", ErrorKind::other, "Not signed in"},
  };
  for (const auto& [in, kind, out] : cases) EXPECT_EQ(partner_error_message(in, kind), out) << in;
}

TEST(QueryValues, EncodeEverythingButTheUnreservedSet) {
  // Letters, digits, "-", ".", "_", "~" and the comma pass unchanged.
  EXPECT_EQ(query_encode("a,b-c._~Z9"), "a,b-c._~Z9");
  // Everything else is percent-encoded byte by byte: a space becomes %20, and é becomes its two
  // UTF-8 bytes %C3%A9.
  EXPECT_EQ(query_encode("\"x\"&id=1 \u00e9"), "%22x%22%26id%3D1%20%C3%A9");
}

TEST(Rfc3339, WholeSecondsInUtcWithANumericOffset) {
  EXPECT_EQ(rfc3339(0), "1970-01-01T00:00:00+00:00");
  EXPECT_EQ(rfc3339(1'750'000'000), "2025-06-15T15:06:40+00:00");
  // The largest value that still fits the four-digit-year form. The next case, one second later,
  // gives an empty string.
  EXPECT_EQ(rfc3339(253'402'300'799), "9999-12-31T23:59:59+00:00");
  EXPECT_EQ(rfc3339(253'402'300'800), "");
}

}  // namespace
}  // namespace quellmark::testing
