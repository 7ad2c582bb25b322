#include "app/app_list.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "harness/test_app.hpp"
#include "platform/simulated_desktop.hpp"
#include "records/temp_home.hpp"

namespace quellmark {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::Pair;

// A temporary tree standing for "/", with the simulated desktop pointed at it.
class AppList : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = home_.path() / "root";
    fs::create_directories(root_);
    sim_.set_filesystem_root(root_.string());
  }

  // An entry in one of the folders below the root; a bundle is a folder, `file` makes a file.
  void entry(const std::string& folder, const std::string& name, bool file = false) {
    const fs::path dir = root_.string() + folder;
    fs::create_directories(dir);
    if (file)
      std::ofstream(dir / name) << "x";
    else
      fs::create_directories(dir / name / "Contents");
  }
  std::string at(const std::string& folder, const std::string& name) const {
    return root_.string() + folder + "/" + name;
  }

  std::vector<std::pair<std::string, std::string>> listed() {
    std::vector<std::pair<std::string, std::string>> out;
    for (const AppRef& a : list_apps(sim_)) {
      EXPECT_EQ(a.name, a.key);
      out.emplace_back(a.key, a.path);
    }
    return out;
  }

  testing::TempHome home_;
  fs::path root_;
  SimulatedDesktop sim_;
};

TEST_F(AppList, SortsByLowerCaseBytesKeepsOnlyAppEntriesAndDropsAdjacentRepeats) {
  entry("/Applications", "zoom.app");
  entry("/Applications", "Calendar.app");
  entry("/Applications", "Ärzte.app");
  entry("/Applications", "Tool.app", /*file=*/true);  // a file counts as well as a folder
  for (const char* skipped : {"Notes.APP", "Foo.app.bak", ".app", "Readme.txt", "app"})
    entry("/Applications", skipped);
  entry("/System/Applications", "Calendar.app");        // the same key next to the first: dropped
  entry("/System/Applications", "Zoom.app");            // another key with the same lower case: kept
  entry("/System/Applications/Utilities", "zoom.app");  // after "Zoom": not adjacent to "zoom", kept

  EXPECT_THAT(listed(), ElementsAre(Pair("Calendar", at("/Applications", "Calendar.app")),
                                    Pair("Tool", at("/Applications", "Tool.app")),
                                    Pair("zoom", at("/Applications", "zoom.app")),
                                    Pair("Zoom", at("/System/Applications", "Zoom.app")),
                                    Pair("zoom", at("/System/Applications/Utilities", "zoom.app")),
                                    Pair("Ärzte", at("/Applications", "Ärzte.app"))));
}

TEST_F(AppList, RunningAppsJoinUnlessTheirKeyIsListedInAnyAsciiCase) {
  entry("/Applications", "Calendar.app");
  sim_.add_app(20, "Kalender", "/opt/CALENDAR.app");  // key CALENDAR: listed already
  sim_.add_app(21, "Figma", "/opt/Figma.app");
  sim_.add_app(22, "Figma Beta", "/usr/local/figma.app");  // key "figma" equals the one added just before
  sim_.add_app(23, "Hidden", "/opt/Hidden.app", ActivationPolicy::regular, /*hidden=*/true);
  sim_.add_app(24, "Agent", "/opt/Agent.app", ActivationPolicy::accessory);

  EXPECT_THAT(listed(), ElementsAre(Pair("Calendar", at("/Applications", "Calendar.app")),
                                    Pair("Figma", "/opt/Figma.app")));
}

TEST_F(AppList, HomeFolderAndUnsetHomeAndUnreadableFolders) {
  entry("/Applications", "Safari.app");
  entry(home_.path().string() + "/Applications", "Safari.app");  // listed once, with /Applications
  entry(home_.path().string() + "/Applications", "Mine.app");
  EXPECT_THAT(listed(), ElementsAre(Pair("Mine", at(home_.path().string() + "/Applications", "Mine.app")),
                                    Pair("Safari", at("/Applications", "Safari.app"))));

  // Without HOME the fourth folder is /Applications again: each copy sorts next to its first.
  ::unsetenv("HOME");
  EXPECT_THAT(listed(), ElementsAre(Pair("Safari", at("/Applications", "Safari.app"))));

  // A folder that cannot be listed (here: a file in its place) gives nothing.
  fs::remove_all(root_ / "Applications");
  std::ofstream(root_ / "Applications") << "not a folder";
  entry("/System/Applications", "Notes.app");
  EXPECT_THAT(listed(), ElementsAre(Pair("Notes", at("/System/Applications", "Notes.app"))));
}

TEST_F(AppList, NamesThatAreNotUtf8GetTheReplacementCharacter) {
  entry("/Applications", "Caf\xe9.app");
  auto apps = list_apps(sim_);
  ASSERT_EQ(apps.size(), 1u);
  EXPECT_EQ(apps[0].name, "Caf\xEF\xBF\xBD");
  EXPECT_EQ(apps[0].path, at("/Applications", "Caf\xEF\xBF\xBD.app"));
}

TEST(AppListCommand, AnswersTheScenarioAppsWithTheirIconsThroughTheDispatcher) {
  testing::TestApp t;
  ASSERT_TRUE(t.desktop
                  .load_scenario_text(R"({
    "apps": [{"pid": 30, "name": "Terminal", "bundle": "/opt/Terminal.app"}],
    "installed": [{"name": "Notes", "bundle": "/System/Applications/Notes.app"},
                  {"name": "Code", "bundle": "/Applications/Code.app"}]})")
                  .ok());
  auto answer = t.call("list_apps");
  ASSERT_TRUE(answer.ok) << answer.value;
  const std::string root = t.desktop.filesystem_root();
  EXPECT_EQ(answer.value.dump(),
            nlohmann::ordered_json::array(
                {{{"name", "Code"}, {"key", "Code"}, {"path", root + "/Applications/Code.app"}},
                 {{"name", "Notes"}, {"key", "Notes"}, {"path", root + "/System/Applications/Notes.app"}},
                 {{"name", "Terminal"}, {"key", "Terminal"}, {"path", "/opt/Terminal.app"}}})
                .dump());

  // The picker shows the installed app's icon: a PNG of at most 96 pixels a side.
  auto icon = t.call("app_icon", {{"path", root + "/Applications/Code.app"}});
  ASSERT_TRUE(icon.ok);
  ASSERT_TRUE(icon.value.is_string()) << icon.value;
  EXPECT_TRUE(icon.value.get<std::string>().starts_with("data:image/png;base64,iVBORw0KGgo"));
  // The running app's bundle has no files: no icon, the page shows a letter.
  EXPECT_EQ(t.call("app_icon", {{"path", "/opt/Terminal.app"}}).value, nullptr);
  // Opening the listed path reaches the installed app.
  EXPECT_TRUE(t.processes.run("/usr/bin/open", {"-a", root + "/Applications/Code.app"}).success());
}

}  // namespace
}  // namespace quellmark
