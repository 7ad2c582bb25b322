// history_week as the names grow: N distraction labels on today, N projects with resume
// notes and N log lines, one per project. The cost must grow linearly with N (the
// complexity line of the report); with 40,000 labels it stays well below a second.
//   build-*/bench/bench_history_labels
#include <benchmark/benchmark.h>

#include <optional>
#include <string>

#include "config/config_file.hpp"
#include "config/distractions.hpp"
#include "config/session_log.hpp"
#include "plan/history.hpp"
#include "platform/clock.hpp"
#include "platform/fake_clock.hpp"
#include "records/temp_home.hpp"

namespace quellmark {
namespace {

constexpr std::int64_t kNow = 1'765'000'000;

void BM_HistoryWeekNames(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  testing::TempHome home;
  FakeClock clock(kNow, "Europe/Berlin");
  DistractionLog distractions;
  auto& today = distractions[today_key(clock)];
  for (int i = 0; i < n; ++i) today["label number " + std::to_string(i)] = 60 + i;
  home.put("distractions.json", distraction_log_text(distractions));
  Config config;
  std::string log;
  for (int i = 0; i < n; ++i) {
    Project p;
    p.name = "project number " + std::to_string(i);
    p.resume_note = "where I stopped on " + p.name;
    log += log_line(Entry{p.name, Mode::building, std::uint64_t(kNow - 3600), std::uint64_t(kNow - 60), 3000,
                          std::nullopt});
    config.projects.push_back(std::move(p));
  }
  home.put("config.json", config_file_text(config));
  home.put("sessions.jsonl", log);

  for (auto _ : state) {
    auto h = history_week(clock);
    benchmark::DoNotOptimize(history_json(h));
    if (h.days.back().distracted.size() != std::size_t(n) || h.notes.size() != std::size_t(n))
      state.SkipWithError("names missing");
  }
  state.SetComplexityN(n);
}
BENCHMARK(BM_HistoryWeekNames)
    ->RangeMultiplier(4)
    ->Range(2'500, 160'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
}  // namespace quellmark
