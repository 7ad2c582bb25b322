// The ten-minute allowance: its line in allowances.jsonl, its banner, and nothing at all
// without a session.
#include <gtest/gtest.h>

#include "focus/session.hpp"
#include "focus/session_commands.hpp"
#include "session/session_fixture.hpp"

namespace quellmark {
namespace {

using testing::SessionTest;

// The texts the banner window was sent, in order.
std::vector<std::string> banners(const testing::TestApp& t) {
  std::vector<std::string> texts;
  for (const auto& [event, payload] : t.shell.events_of("banner"))
    if (event == "banner") texts.push_back(payload.get<std::string>());
  return texts;
}

std::string allowances() {
  return read_file(data_file("allowances.jsonl")).value_or("<none>");
}

TEST_F(SessionTest, TheAllowanceLogsItsReasonTrimmed) {
  begin_session(t.app, testing::desk_config().projects.front(), Mode::building, std::nullopt);
  t.shell.pump();
  // The clock never advances in the loop, so every line expects this same "at".
  const std::string at = std::to_string(t.clock.now_secs());
  // Each case is a raw reason and its logged form: surrounding whitespace is trimmed, including
  // the no-break and ideographic spaces, quotes and tabs inside come out escaped, and a blank
  // reason logs an empty string.
  struct Case {
    const char* reason;
    const char* logged;
  } cases[] = {
      {"  look up a paper \n", "look up a paper"},
      {"\u00a0a \"quoted\"\tword\u3000", "a \\\"quoted\\\"\\tword"},
      {" \t ", ""},
  };
  // Grows by one line per case, so after the second allow the file must hold both lines, in order.
  std::string expected;
  for (const Case& c : cases) {
    session_allow(t.app, c.reason);
    t.shell.pump();
    expected += R"({"at":)" + at + R"(,"minutes":10,"project":"Thesis","reason":")" + c.logged + "\"}\n";
    EXPECT_EQ(allowances(), expected) << c.reason;
  }
  // The start banner, then one per allow, the blank reason included.
  EXPECT_EQ(banners(t), (std::vector<std::string>{"Thesis \u00b7 Building \u00b7 \u2303\u2325\u2318E to stop",
                                                  "Allowed for 10 minutes", "Allowed for 10 minutes",
                                                  "Allowed for 10 minutes"}));
  ASSERT_TRUE(status_snapshot(t.app));
  // Three allows still leave 600 s (ten minutes), not 1800.
  EXPECT_EQ(status_snapshot(t.app)->allowed_secs, 600u);
}

TEST_F(SessionTest, WithoutASessionTheAllowanceWritesAndShowsNothing) {
  session_allow(t.app, "a paper");
  t.shell.pump();
  EXPECT_EQ(allowances(), "<none>");
  EXPECT_TRUE(banners(t).empty());
}

}  // namespace
}  // namespace quellmark
