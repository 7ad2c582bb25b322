// The start's greeting: the project's closing note from last time, unless it holds only
// white space, in which case the project and the mode are named.
#include <gtest/gtest.h>

#include "focus/session.hpp"
#include "session/session_fixture.hpp"

namespace quellmark {
namespace {

using testing::SessionTest;

TEST_F(SessionTest, ABlankNoteGreetsWithTheProjectAndTheMode) {
  const std::string stop = " \u00b7 \u2303\u2325\u2318E to stop";
  const std::string named = "Thesis \u00b7 Studying" + stop;
  struct Case {
    const char* name;
    std::optional<std::string> note;
    std::string banner;
  } cases[] = {
      {"no note", std::nullopt, named},
      {"empty", "", named},
      {"blanks, tabs and line ends", " \t\n\r ", named},
      {"no-break and ideographic spaces", "\u00a0\u3000\u2003", named},
      {"text", "chapter 2", "Last time: chapter 2" + stop},
      {"text among blanks, shown as stored", "  chapter 2\t", "Last time:   chapter 2\t" + stop},
  };
  for (const Case& c : cases) {
    Project p = testing::desk_config().projects.front();
    p.resume_note = c.note;
    begin_session(t.app, p, Mode::studying, std::nullopt);
    t.shell.pump();
    ASSERT_FALSE(t.shell.events_of("banner").empty()) << c.name;
    EXPECT_EQ(t.shell.events_of("banner").back().second, c.banner) << c.name;
    finish_session(t.app);
    t.shell.pump();
  }
}

}  // namespace
}  // namespace quellmark
