// history_week and load_log over ten years of use: 20 sessions a day (73,000 log lines,
// about 12.6 MB) and 90 days of distraction counts. Target: history_week within 100 ms.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "config/distractions.hpp"
#include "config/session_log.hpp"
#include "plan/history.hpp"
#include "platform/clock.hpp"
#include "platform/fake_clock.hpp"
#include "records/read_log.hpp"
#include "records/temp_home.hpp"

namespace quellmark {
namespace {

constexpr std::int64_t kEnd = 1'765'000'000;  // early December 2025
// 3,650 days of 20 sessions give 73,000 log lines, the exact count BM_LoadLog checks on every
// iteration.
constexpr int kDays = 3650;
constexpr int kPerDay = 20;

struct Fixture {
  testing::TempHome home;
  std::size_t log_bytes = 0;

  Fixture() {
    std::string log;
    // Reserved a little above the log's final size so the string is not reallocated while it is
    // built.
    log.reserve(13'000'000);
    const std::string note = "Wrote the parser tests; next: the cut-line case and the streak cap review";
    for (int d = 0; d < kDays; ++d) {
      // Day d starts kDays - d whole days before kEnd, so the last day, d = 3649, starts one day
      // before it.
      const std::int64_t day_start = kEnd - std::int64_t{kDays - d} * 86'400;
      for (int i = 0; i < kPerDay; ++i) {
        // Sessions start 8 hours into the day, 1,500 s apart, and last 1,400 s: session 19 runs
        // from 57,300 s to 58,700 s, so sessions never overlap and all end within the day.
        const std::int64_t start = day_start + 8 * 3600 + i * 1500;
        // (d + i) % 12 rotates the 12 project names across both sessions and days, and i % 3
        // cycles the modes.
        Entry e{"Project " + std::to_string((d + i) % 12),
                static_cast<Mode>(i % 3),
                std::uint64_t(start),
                std::uint64_t(start + 1400),
                1300 + std::uint64_t(i),
                note};
        log += log_line(e);
      }
    }
    log_bytes = log.size();
    home.put("sessions.jsonl", log);

    DistractionLog distractions;
    FakeClock clock(kEnd, "Europe/Berlin");
    for (int d = 0; d < 90; ++d) {
      // Keys come from the clock's zone, one per day for the 90 days ending at kEnd.
      auto& day = distractions[day_key(clock.zone(), kEnd - std::int64_t{d} * 86'400)];
      day["YouTube"] = 600 + d;
      day["x.com"] = 300;
      day["news.example.org"] = 59;
    }
    home.put("distractions.json", distraction_log_text(distractions));
    home.put(
        "config.json",
        R"({"projects":[{"name":"Project 1","daily_minutes":60,"resume_note":"next"}],"blocks_seeded":true,
      "blocks":[{"id":"a","name":"Project 1","kind":"building","start":"09:00","minutes":120,"days":[0,1,2,3,4]},
                {"id":"b","name":"Project 2","kind":"studying","start":"14:00","minutes":60,"days":[0,2,4]}]})");
  }
};

Fixture& fixture() {
  // A function-local static is built on first use and shared by all benchmarks in the process;
  // each benchmark calls fixture() before its loop, so the heavy setup is never timed.
  static Fixture f;
  return f;
}

void BM_LoadLog(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    auto log = load_log();
    benchmark::DoNotOptimize(log);
    if (log.size() != std::size_t{kDays} * kPerDay) state.SkipWithError("wrong line count");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.log_bytes));
  state.counters["MB"] = double(f.log_bytes) / 1e6;
}
BENCHMARK(BM_LoadLog)->Unit(benchmark::kMillisecond);

void BM_HistoryWeek(benchmark::State& state) {
  fixture();
  FakeClock clock(kEnd, "Europe/Berlin");
  for (auto _ : state) {
    // The file is unchanged between iterations, so this is the repeated-call figure that
    // BM_HistoryWeekCold is set against.
    auto h = history_week(clock);
    benchmark::DoNotOptimize(h);
  }
}
BENCHMARK(BM_HistoryWeek)->Unit(benchmark::kMillisecond);

// The first call of a run (or after the file was replaced): every line is parsed.
void BM_HistoryWeekCold(benchmark::State& state) {
  fixture();
  FakeClock clock(kEnd, "Europe/Berlin");
  const auto path = log_path();
  const auto copy = path.string() + ".copy";
  for (auto _ : state) {
    state.PauseTiming();
    // Copying and renaming happen while timing is paused, so only history_week is measured.
    std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::rename(copy, path);  // a new inode: nothing parsed before is reused
    state.ResumeTiming();
    auto h = history_week(clock);
    benchmark::DoNotOptimize(h);
  }
}
BENCHMARK(BM_HistoryWeekCold)->Unit(benchmark::kMillisecond);

// A call after one more session was logged: only the new line is parsed.
void BM_HistoryWeekAfterAppend(benchmark::State& state) {
  fixture();
  FakeClock clock(kEnd, "Europe/Berlin");
  // One untimed call first, so each timed call sees only the line its iteration appended; the log
  // grows by one line per iteration.
  history_week(clock);
  for (auto _ : state) {
    state.PauseTiming();
    append_log("Project 3", Mode::planning, kEnd - 600, kEnd, 590, std::nullopt);
    state.ResumeTiming();
    auto h = history_week(clock);
    benchmark::DoNotOptimize(h);
  }
}
BENCHMARK(BM_HistoryWeekAfterAppend)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quellmark
