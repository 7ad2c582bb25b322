// The watch step runs every half second for the life of the process: a step where nothing
// changes may start no program and write no file, in a session or outside one.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "focus/session.hpp"
#include "focus/watch.hpp"
#include "watch/watch_fixture.hpp"

namespace quellmark {
namespace {

using testing::WatchApp;

constexpr Pid kCode = 21;
constexpr Pid kChrome = 31;

// What a write would change: a replaced file gets a new inode, a rewritten one a new time.
struct Stamp {
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t mtime_ns = 0;
  bool operator==(const Stamp&) const = default;
};

std::map<std::string, Stamp> files_under(const std::filesystem::path& root) {
  std::map<std::string, Stamp> out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    struct stat st {};
    if (::stat(entry.path().c_str(), &st) != 0) continue;
    out[entry.path().string()] = {st.st_ino, st.st_size,
                                  std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
  }
  return out;
}

struct Case {
  const char* name;
  std::optional<Mode> session;  // none: the step without a session
  Pid front;
};

TEST(QuietStep, NothingChangedStartsNoProgramAndWritesNoFile) {
  const Case cases[] = {
      {"session, the project's file in the editor", Mode::building, kCode},
      {"planning session, a work site classified on every step", Mode::planning, kChrome},
      {"no session, the watch on, a work site in front", std::nullopt, kChrome},
      {"no session, the watch on, an application it does not know", std::nullopt, kCode},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WatchApp w;
    w.config(R"({"desk": {"roles": {
        "editor": [{"name": "Code", "key": "Visual Studio Code", "path": ""}],
        "browser": [{"name": "Google Chrome", "key": "Google Chrome", "path": ""}]}},
      "projects": [{"name": "Thesis", "keywords": ["thesis"]}],
      "blocks_seeded": true, "start_prompts": true,
      "watch": {"enabled": true, "tone": "straight"}})");
    w.sim.add_app(kCode, "Code", "/Applications/Visual Studio Code.app");
    w.sim.add_app(kChrome, "Google Chrome", "/Applications/Google Chrome.app");
    w.sim.add_window(kCode, "thesis.tex - Code");
    auto tab = w.sim.add_window(kChrome, "Pull requests - GitHub");
    w.sim.add_address_field(tab, "https://github.com/pulls");
    w.sim.set_front(c.front);
    if (c.session) {
      Project p;
      p.name = "Thesis";
      p.keywords = {"thesis"};
      begin_session(w.app, p, *c.session, std::nullopt);
    }
    for (int i = 0; i < 2; ++i) {  // the first steps may set things up
      w.clock.advance_secs(0.5);
      watch_tick(w.app);
    }
    w.shell.pump();
    const auto files = files_under(w.home.path());
    const auto programs = w.processes.calls().size();

    for (int i = 0; i < 40; ++i) {
      w.clock.advance_secs(0.5);
      watch_tick(w.app);
    }
    w.shell.pump();
    EXPECT_EQ(files_under(w.home.path()), files);
    EXPECT_EQ(w.processes.calls().size(), programs);
    EXPECT_TRUE(w.http.requests().empty());
  }
}

}  // namespace
}  // namespace quellmark
