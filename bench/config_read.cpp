// Reading config.json against a plain nlohmann parse of the same text, in time and in peak
// memory (every allocation of the program is counted), for files of growing size:
//   - Valid: a large configuration that is all known keys (blocks, filed sites, ticked days);
//   - Unknown: a small configuration with one large member it does not know.
// Goal: at most twice the library's parse in time and in peak memory, and linear growth
// (the complexity line of each report).
//   build-*/bench/bench_config_read
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include <nlohmann/json.hpp>

#include "base/json.hpp"
#include "config/config.hpp"

namespace {

// Bytes allocated now and the most since the last reset.
std::atomic<std::size_t> g_now{0};
std::atomic<std::size_t> g_peak{0};

void* counted_alloc(std::size_t n) {
  // The size is kept in front of the block, so that delete knows what it frees.
  auto* p = static_cast<std::size_t*>(std::malloc(n + 16));
  if (p == nullptr) throw std::bad_alloc();
  *p = n;
  const std::size_t now = g_now.fetch_add(n) + n;
  std::size_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
  return reinterpret_cast<char*>(p) + 16;
}

void counted_free(void* q) noexcept {
  if (q == nullptr) return;
  auto* p = reinterpret_cast<std::size_t*>(static_cast<char*>(q) - 16);
  g_now.fetch_sub(*p);
  std::free(p);
}

}  // namespace

void* operator new(std::size_t n) {
  return counted_alloc(n);
}
void* operator new[](std::size_t n) {
  return counted_alloc(n);
}
void operator delete(void* p) noexcept {
  counted_free(p);
}
void operator delete[](void* p) noexcept {
  counted_free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  counted_free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  counted_free(p);
}

namespace quellmark {
namespace {

// A configuration of about `bytes` of known keys: blocks, sites and ticked days.
std::string valid_text(std::size_t bytes) {
  Config c;
  c.desk.roles.editor = {{"Code", "com.microsoft.VSCode", "/Applications/Visual Studio Code.app"}};
  int i = 0;
  std::size_t size = 0;
  while (size < bytes) {
    Block b;
    b.id = "b-" + std::to_string(i);
    b.name = "Project number " + std::to_string(i % 20);
    b.kind = static_cast<BlockKind>(i % 4);
    b.start = "09:30";
    b.minutes = 45;
    b.days = {0, 1, 2, 3, 4};
    b.keywords = {"focus", "thesis"};
    c.blocks.push_back(std::move(b));
    c.watch.sites["site-" + std::to_string(i) + ".example.com"] = static_cast<Category>(i % 9);
    char day[16];
    std::snprintf(day, sizeof day, "%04d-%02d-%02d", 2000 + i / 336, 1 + i / 28 % 12, 1 + i % 28);
    c.done[day] = {"b-1", "b-2"};
    size += 520;  // about what one round adds to the pretty text
    ++i;
  }
  return config_file_text(c);
}

// A small configuration with one member of about `bytes` that no record knows.
std::string unknown_text(std::size_t bytes) {
  std::string text = R"({"onboarded":true,"later_feature":[)";
  while (text.size() < bytes) text += R"({"a":[1,2,3],"b":"xyz"},)";
  text += "0]}";
  return text;
}

template <class Read>
void run(benchmark::State& state, const std::string& text, Read read) {
  std::size_t peak = 0;
  for (auto _ : state) {
    const std::size_t before = g_now.load();
    g_peak.store(before);
    read(text);
    peak = std::max(peak, g_peak.load() - before);
  }
  state.SetComplexityN(static_cast<benchmark::IterationCount>(text.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["peak_MB"] = double(peak) / 1e6;
  state.counters["peak_per_byte"] = double(peak) / double(text.size());
}

void read_config(const std::string& text) {
  auto c = json::read_text<Config>(text);
  if (!c) std::abort();
  benchmark::DoNotOptimize(c);
}

void parse_plain(const std::string& text) {
  auto j = nlohmann::json::parse(text);
  benchmark::DoNotOptimize(j);
}

void BM_ReadConfigValid(benchmark::State& state) {
  run(state, valid_text(std::size_t(state.range(0))), read_config);
}
void BM_NlohmannParseValid(benchmark::State& state) {
  run(state, valid_text(std::size_t(state.range(0))), parse_plain);
}
void BM_ReadConfigUnknown(benchmark::State& state) {
  run(state, unknown_text(std::size_t(state.range(0))), read_config);
}
void BM_NlohmannParseUnknown(benchmark::State& state) {
  run(state, unknown_text(std::size_t(state.range(0))), parse_plain);
}

#define QUELLMARK_SIZES RangeMultiplier(4)->Range(1 << 20, 16 << 20)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_ReadConfigValid)->QUELLMARK_SIZES->Complexity(benchmark::oN);
BENCHMARK(BM_NlohmannParseValid)->QUELLMARK_SIZES->Complexity(benchmark::oN);
BENCHMARK(BM_ReadConfigUnknown)->QUELLMARK_SIZES->Complexity(benchmark::oN);
BENCHMARK(BM_NlohmannParseUnknown)->QUELLMARK_SIZES->Complexity(benchmark::oN);

}  // namespace
}  // namespace quellmark
