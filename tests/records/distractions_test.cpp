/*
 * Tests the distraction records: whole_secs turns fractional seconds into whole ones,
 * parse_distraction_log and distraction_log_text read and write the per-day map of label to
 * seconds, and load_distractions and save_distractions work on distractions.json in a TempHome. A
 * save reads the whole file, replaces one day's entry and writes every day back in the pretty
 * form. A file that fails to parse loads as empty and is copied to "distractions.json.bad" before
 * the save overwrites it.
 */
#include "config/distractions.hpp"
#include "platform/clock.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "config/session_log.hpp"
#include "records/temp_home.hpp"

namespace quellmark {
namespace {

using testing::TempHome;
constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();

// Casting a double outside the range of uint64_t is undefined in C++, so these cases fix the
// result at each edge. The fraction is dropped; anything negative, NaN or minus infinity gives 0;
// anything at or above 2^64 gives kMax. 2^63 and the largest double below 2^64 come through
// exactly, so the clamp sits at 2^64 and not lower.
TEST(WholeSecs, DropsTheFractionWithoutUndefinedCasts) {
  struct Case {
    double in;
    std::uint64_t out;
  } cases[] = {
      {59.9, 59},
      {0.999, 0},
      {-0.0, 0},
      {-1.0, 0},
      {std::nan(""), 0},
      {-std::numeric_limits<double>::infinity(), 0},
      {std::numeric_limits<double>::infinity(), kMax},
      {1e30, kMax},
      {18446744073709551616.0, kMax},                     // 2^64
      {9223372036854775808.0, 9223372036854775808ull},    // 2^63
      {18446744073709549568.0, 18446744073709549568ull},  // largest double below 2^64
  };
  for (const auto& c : cases) EXPECT_EQ(whole_secs(c.in), c.out) << c.in;
}

TEST(DistractionLog, OnlyWholeNonNegativeNumbersThroughout) {
  // A repeated label keeps its last value, 90, and a day with no labels stays in the map as an
  // empty entry.
  EXPECT_EQ(parse_distraction_log(R"({"2025-03-01":{"news":60,"news":90},"2025-03-02":{}})"),
            (DistractionLog{{"2025-03-01", {{"news", 90}}}, {"2025-03-02", {}}}));
  EXPECT_EQ(parse_distraction_log("{}"), DistractionLog{});
  // Any one bad value rejects the whole text: fractions, negatives, quoted numbers, an array where
  // a day's object belongs, an array at the top, an unclosed object, the empty string, and even
  // 1e2, which is whole but written with an exponent.
  for (const char* bad : {R"({"2025-03-01":{"news":12.5}})", R"({"2025-03-01":{"news":-1}})",
                          R"({"2025-03-01":{"news":"60"}})", R"({"2025-03-01":[]})", R"([])",
                          R"({"2025-03-01":{"news":60})", R"({"2025-03-01":{"news":1e2}})", ""}) {
    EXPECT_FALSE(parse_distraction_log(bad)) << bad;
  }
}

TEST(DistractionLog, PrettyTextInByteOrder) {
  const DistractionLog log{{"2025-03-02", {}}, {"2019-05-01", {{"x.com", 61}, {"YouTube", 3}, {"Écran", 7}}}};
  // Keys are sorted by their bytes: "YouTube" (0x59) comes before "x.com" (0x78), which comes
  // before "Écran", whose first UTF-8 byte is 0xC3. Days are sorted the same way, and an empty day
  // prints as {}.
  EXPECT_EQ(distraction_log_text(log),
            "{\n"
            "  \"2019-05-01\": {\n"
            "    \"YouTube\": 3,\n"
            "    \"x.com\": 61,\n"
            "    \"Écran\": 7\n"
            "  },\n"
            "  \"2025-03-02\": {}\n"
            "}");
}

TEST(DistractionFile, SaveReplacesOneDayAndKeepsTheOthers) {
  TempHome home;
  EXPECT_TRUE(load_distractions("2025-03-30").empty());  // no file
  // Saving truncates: 59.9 becomes 59 and 0.4 becomes 0, and a label with 0 seconds is still
  // written.
  save_distractions("2025-03-30", {{"news", 59.9}, {"social", 0.4}});
  EXPECT_EQ(home.get("distractions.json"),
            "{\n  \"2025-03-30\": {\n    \"news\": 59,\n    \"social\": 0\n  }\n}");
  EXPECT_EQ(load_distractions("2025-03-30"), (LabelSecs{{"news", 59.0}, {"social", 0.0}}));

  // An old day written in another layout is written back unchanged in the pretty form;
  // saving a day replaces its entry whole (a label only the old entry had disappears).
  home.put("distractions.json", R"({"2019-01-01":{"games":7200},"2025-03-30":{"news":59,"social":0}})");
  // 120.5 becomes 120, and "social", which only the old entry had, is dropped.
  save_distractions("2025-03-30", {{"news", 120.5}});
  save_distractions("2025-03-31", {});
  EXPECT_EQ(
      home.get("distractions.json"),
      "{\n  \"2019-01-01\": {\n    \"games\": 7200\n  },\n  \"2025-03-30\": {\n    \"news\": 120\n  },\n"
      "  \"2025-03-31\": {}\n}");
  EXPECT_TRUE(load_distractions("2025-04-01").empty());
  // A file that parses is never moved aside.
  EXPECT_FALSE(std::filesystem::exists(distractions_path().string() + ".bad"));
}

TEST(DistractionFile, AnUnreadableFileIsKeptAsideBeforeTheNextSave) {
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"fraction", R"({"2019-01-01":{"games":7200},"2025-03-30":{"news":12.5}})"},
      {"cut", "{\n  \"2019-01-01\": {\n    \"games\": 72"},
      {"not UTF-8", "{\"2019-01-01\":{\"g\xff\":1}}"},
  };
  // Each case gets its own TempHome, so a ".bad" file from one case cannot make the next case
  // pass. In the "fraction" case the valid older day is gone from the new file and survives only
  // in the copy.
  for (const auto& c : cases) {
    TempHome home;
    home.put("distractions.json", c.text);
    EXPECT_TRUE(load_distractions("2025-03-30").empty()) << c.name;
    save_distractions("2025-03-30", {{"news", 30.0}});
    EXPECT_EQ(home.get("distractions.json"), "{\n  \"2025-03-30\": {\n    \"news\": 30\n  }\n}") << c.name;
    EXPECT_EQ(home.get("distractions.json.bad"), c.text) << c.name;
  }
}

}  // namespace
}  // namespace quellmark
