// load_config is called on most half-second watch steps, so reading a realistic
// configuration must stay far below a millisecond. Writing happens on saves only.
//   build-*/bench/bench_config_load
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "config/config_file.hpp"
#include "base/files.hpp"
#include "records/temp_home.hpp"

namespace quellmark {
namespace {

// 20 projects, 60 blocks, 300 filed sites, 90 days of ticked blocks.
Config realistic_config() {
  Config c;
  c.desk.roles.editor = {{"Code", "com.microsoft.VSCode", "/Applications/Visual Studio Code.app"}};
  c.desk.roles.browser = {{"Safari", "com.apple.Safari", "/Applications/Safari.app"},
                          {"Firefox", "org.mozilla.firefox", "/Applications/Firefox.app"}};
  c.desk.roles.notes = {{"Notes", "com.apple.Notes", ""}};
  c.desk.always_allowed = {{"Music", "com.apple.Music", ""}, {"Calendar", "com.apple.iCal", ""}};
  // Project i gets mode i % 3 and 30 + i daily minutes, so the 20 projects cover all three modes
  // and 30 to 49 minutes.
  for (int i = 0; i < 20; ++i)
    c.projects.push_back({"Project number " + std::to_string(i),
                          "/Users/me/work/project-" + std::to_string(i),
                          {"alpha", "beta", "gamma"},
                          "https://example.org/p/" + std::to_string(i),
                          static_cast<Mode>(i % 3),
                          static_cast<std::uint32_t>(30 + i),
                          "Where I stopped: chapter 3"});
  for (int i = 0; i < 60; ++i) {
    Block b;
    b.id = "b-" + std::to_string(i);
    // Names repeat every 20 blocks, so block i and block i + 20 belong to the same project.
    b.name = "Project number " + std::to_string(i % 20);
    b.kind = static_cast<BlockKind>(i % 4);
    // i % 50 keeps the minute field between 10 and 59, always two digits: block 55 starts at
    // 09:15.
    b.start = "09:" + std::to_string(10 + i % 50);
    b.minutes = 45;
    b.days = {0, 1, 2, 3, 4};
    b.skip = {"2025-01-01", "2025-02-14"};
    b.keywords = {"focus"};
    c.blocks.push_back(std::move(b));
  }
  c.blocks_seeded = true;
  for (int i = 0; i < 300; ++i)
    c.watch.sites["site-" + std::to_string(i) + ".example.com"] = static_cast<Category>(i % 9);
  for (int d = 0; d < 90; ++d) {
    char key[16];
    // The month field is 1 + d / 28 and the day field 1 + d % 28, so all 90 keys differ: d = 89
    // gives month field 4 and day field 6.
    std::snprintf(key, sizeof key, "2025-%02d-%02d", 1 + d / 28, 1 + d % 28);
    c.done[key] = {"b-1", "b-2", "b-3", "b-4"};
  }
  return c;
}

class ConfigBench : public benchmark::Fixture {
 public:
  void SetUp(const benchmark::State&) override {
    // A new TempHome is made for each run before the file is written, and TearDown drops it after
    // the run.
    home_.emplace();
    config_ = realistic_config();
    // A failed first write aborts the process, since every benchmark in the fixture reads or
    // rewrites that file.
    if (!write_config(config_).ok()) std::abort();
  }
  void TearDown(const benchmark::State&) override { home_.reset(); }

 protected:
  std::optional<testing::TempHome> home_;
  Config config_;
};

BENCHMARK_F(ConfigBench, LoadConfig)(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(load_config());
  // Set once after the timed loop, so the size of the serialized text adds nothing to the measured
  // time.
  state.counters["bytes"] = static_cast<double>(config_file_text(config_).size());
}

BENCHMARK_F(ConfigBench, ParseConfigText)(benchmark::State& state) {
  const std::string text = config_file_text(config_);
  // Parsing the same text from memory isolates the JSON work from the file read that LoadConfig
  // includes.
  for (auto _ : state) benchmark::DoNotOptimize(json::read_text<Config>(text));
}

BENCHMARK_F(ConfigBench, ConfigFileText)(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(config_file_text(config_));
}

// A whole save: keep-aside check, temporary file, fsync, rename.
BENCHMARK_F(ConfigBench, WriteConfig)(benchmark::State& state) {
  for (auto _ : state)
    if (!write_config(config_).ok()) state.SkipWithError("write failed");
}

BENCHMARK_F(ConfigBench, UpdateConfig)(benchmark::State& state) {
  for (auto _ : state)
    if (!update_config([](Config& c) {
           // Flipping the lowest bit makes each update change the config, and consecutive updates
           // alternate between two values instead of drifting.
           c.watch.every_minutes ^= 1;
           return true;
         }).ok())
      state.SkipWithError("update failed");
}

}  // namespace
}  // namespace quellmark
