// The harness's event stream and answers, with the server in-process: an event the core emits
// reaches a client of GET /events with its payload (members in the record's order), and only
// the client of the window it was sent to hears it.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "app/banner.hpp"
#include "app/card.hpp"
#include "harness/harness_server.hpp"
#include "records/temp_home.hpp"

namespace quellmark::harness {
namespace {

// Reads the event stream of window `label` until a data line holding `until` arrives; the
// lines read.
std::future<std::string> read_events(int port, std::string label, std::string until) {
  return std::async(std::launch::async, [port, label, until] {
    std::string seen;
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(std::chrono::seconds(20));
    client.Get("/events?label=" + label + "&since=0", [&](const char* data, std::size_t size) {
      seen.append(data, size);
      return seen.find(until) == std::string::npos;
    });
    return seen;
  });
}

TEST(HarnessServer, EmittedEventsReachTheStreamOfTheirWindow) {
  testing::TempHome home;
  Harness harness(Options{});
  const auto port = harness.open();
  ASSERT_TRUE(port.has_value());
  std::promise<int> exit_code;
  std::thread loop([&] { exit_code.set_value(harness.run()); });

  // An answer comes only from the running loop: from here on the windows exist and the
  // test thread is not the core's main thread.
  httplib::Client client("127.0.0.1", *port);
  auto version = client.Post("/invoke", R"({"command":"version"})", "application/json");
  ASSERT_TRUE(version);
  ASSERT_EQ(version->body, R"({"ok":true,"value":"0.3.0"})");

  auto card_stream = read_events(*port, "card", "\"kind\":\"end\"");
  auto banner_stream = read_events(*port, "banner", "Blocked: Steam");
  show_card(harness.app(), cards::End{"Thesis", 50, std::nullopt, "draft chapter 2"});
  show_banner(harness.app(), "Blocked: Steam", 3);

  ASSERT_EQ(card_stream.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  const std::string card = card_stream.get();
  EXPECT_NE(card.find(R"(data: {"event":"card","payload":{"kind":"end","project":"Thesis","minutes":50,)"
                      R"("target_minutes":null,"note":"draft chapter 2"}})"
                      "\n\n"),
            std::string::npos)
      << card;
  EXPECT_EQ(card.find("Blocked"), std::string::npos) << card;

  ASSERT_EQ(banner_stream.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  const std::string banner = banner_stream.get();
  EXPECT_NE(banner.find(R"(data: {"event":"banner","payload":"Blocked: Steam"})"), std::string::npos)
      << banner;
  EXPECT_EQ(banner.find("\"card\""), std::string::npos) << banner;

  // The answer to the page's own question is the same record, in the same order.
  auto answer = client.Post("/invoke", R"({"label":"card","command":"card_current"})", "application/json");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body,
            R"({"ok":true,"value":{"kind":"end","project":"Thesis","minutes":50,"target_minutes":null,)"
            R"("note":"draft chapter 2"}})");

  // The banner's time runs out on the harness's clock (its timer must not outlive the clock).
  // Asleep on it: the sync loop and the banner's timer.
  ASSERT_TRUE(harness.clock().wait_for_sleepers(2));
  auto advanced = client.Post("/control", R"({"action":"advance","seconds":3})", "application/json");
  ASSERT_TRUE(advanced);
  EXPECT_EQ(advanced->body, R"({"ok":true,"value":null})");
  EXPECT_FALSE(harness.shell().window_state("banner")->visible);

  harness.request_exit();
  auto code = exit_code.get_future();
  ASSERT_EQ(code.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(code.get(), 0);
  loop.join();
}

}  // namespace
}  // namespace quellmark::harness
