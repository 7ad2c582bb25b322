// The page's way through signing in, setting up a profile, finding and asking a partner and
// signing out, through the harness's bridge (in-process) against a fake back-end: the answers,
// and the partner events that reach the page's event stream.
#include <gtest/gtest.h>

#include <thread>

#include "account/fake_backend.hpp"
#include "harness/harness_server.hpp"
#include "records/temp_home.hpp"

namespace quellmark::testing {
namespace {

using nlohmann::json;

TEST(PageWay, SignInProfileRequestAndSignOut) {
  TempHome home;
  FakeBackend backend;
  backend.configure();
  const json auth = {{"access_token", "acc"},
                     {"refresh_token", "ref"},
                     {"expires_in", 3600},
                     {"user", {{"id", "user-1"}, {"email", "bob@example.com"}}}};
  backend.on("POST", "/auth/v1/otp", json_reply(200, json::object()));
  backend.on("POST", "/auth/v1/verify", json_reply(200, auth));
  backend.on("PATCH", "/rest/v1/profiles", Reply{204, "", {}});
  backend.on("GET", "/rest/v1/profiles",
             json_reply(200, json::array({{{"name", "Bob"}, {"username", "bob"}}})));
  backend.on("POST", "/rest/v1/rpc/find_user", json_reply(200, {{"name", "Al"}, {"username", "al"}}));
  backend.on("POST", "/rest/v1/rpc/request_partner", json_reply(200, {{"status", "requested"}}));
  backend.on("POST", "/rest/v1/rpc/partner_status", Reply{200, "null", {}});
  backend.on("POST", "/rest/v1/rpc/incoming_requests", json_reply(200, json::array()));
  backend.on("GET", "/rest/v1/events", json_reply(200, json::array()));
  backend.on("DELETE", "/rest/v1/blocks", Reply{204, "", {}});

  harness::Harness h(harness::Options{});
  const auto port = h.open();
  ASSERT_TRUE(port.has_value());
  std::thread loop([&] { h.run(); });
  httplib::Client client("127.0.0.1", *port);
  client.set_read_timeout(std::chrono::seconds(30));
  auto invoke = [&](const std::string& command, json args = json::object()) {
    auto res = client.Post("/invoke", json{{"label", "main"}, {"command", command}, {"args", args}}.dump(),
                           "application/json");
    return res ? json::parse(res->body) : json();
  };
  // The partner events the core emitted to every window, from the harness's record of them.
  auto partner_events = [&] {
    auto res = client.Get("/state");
    if (!res) return std::size_t{0};
    const json state = json::parse(res->body);  // held: the loop below reads into it
    std::size_t n = 0;
    for (const auto& e : state["events"])
      if (e.value("event", "") == "partner") ++n;
    return n;
  };
  // The partner events the main window's page hears: its event stream from the first event
  // on, read until it holds `n` of them (or falls silent).
  auto page_partner_events = [&](std::size_t n) {
    static const std::string kLine = R"(data: {"event":"partner","payload":null})";
    httplib::Client stream("127.0.0.1", *port);
    stream.set_read_timeout(std::chrono::seconds(3));
    std::string seen;
    std::size_t heard = 0;
    stream.Get("/events?label=main&since=0", [&](const char* data, std::size_t size) {
      seen.append(data, size);
      heard = 0;
      for (auto at = seen.find(kLine); at != std::string::npos; at = seen.find(kLine, at + 1)) ++heard;
      return heard < n;
    });
    return heard;
  };
  // A step told the page: the core emitted more partner events than `before`, and the page
  // heard every one of them. The count after the step.
  auto told = [&](std::size_t before) {
    const std::size_t emitted = partner_events();
    EXPECT_GT(emitted, before);
    EXPECT_EQ(page_partner_events(emitted), emitted);
    return emitted;
  };
  auto ok = [](json v) { return json{{"ok", true}, {"value", v}}; };

  // The page signs in once start-up is over: the sync loop's first pass (signed out) has ended
  // and the loop sleeps on the harness's clock, which stands still. A pass of the loop still
  // under way at sign-in would take the place of sign-in's own, which is only ever tried, and
  // learn the profile and the partner's status after sign-in has answered.
  auto settled =
      client.Post("/control", json{{"action", "advance"}, {"seconds", 0}}.dump(), "application/json");
  EXPECT_TRUE(settled && json::parse(settled->body) == ok(nullptr));

  EXPECT_EQ(invoke("account_send_code", {{"email", " Bob@Example.COM "}}), ok(nullptr));
  EXPECT_EQ(invoke("account_view")["value"]["pending_email"], "bob@example.com");
  EXPECT_EQ(invoke("account_verify", {{"code", "123456"}}), ok(nullptr));
  told(0);
  json view = invoke("account_view")["value"];
  EXPECT_EQ(view["signed_in"], true);
  EXPECT_EQ(view["email"], "bob@example.com");
  EXPECT_EQ(view["online"], true);
  EXPECT_EQ(view["name"], "Bob");

  EXPECT_EQ(invoke("account_set_profile", {{"name", "Bob"}, {"username", "@Bob"}}), ok(nullptr));
  std::string patched;
  for (const auto& r : backend.requests_to("/rest/v1/profiles?id=eq.user-1"))
    if (r.method == "PATCH") patched = r.body;
  EXPECT_EQ(patched, R"({"name":"Bob","username":"bob"})");
  EXPECT_EQ(invoke("partner_find", {{"username", "al"}}), ok({{"name", "Al"}, {"username", "al"}}));
  EXPECT_EQ(invoke("partner_find", {{"username", 5}})["ok"], false);
  std::size_t events = partner_events();
  EXPECT_EQ(invoke("partner_request", {{"username", "al"}}), ok("requested"));
  events = told(events);
  EXPECT_EQ(invoke("account_view")["value"]["asked"], "al");

  EXPECT_EQ(invoke("account_sign_out"), ok(nullptr));
  told(events);
  view = invoke("account_view")["value"];
  EXPECT_EQ(view["signed_in"], false);
  EXPECT_EQ(view["asked"], nullptr);
  EXPECT_FALSE(home.get("account.json").has_value());

  h.request_exit();
  loop.join();
  ::unsetenv("QUELLMARK_SUPABASE_URL");
  ::unsetenv("QUELLMARK_SUPABASE_ANON_KEY");
}

}  // namespace
}  // namespace quellmark::testing
