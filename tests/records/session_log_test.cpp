/*
 * Tests the session log sessions.jsonl, where append_log writes one compact JSON object per line.
 * load_log and load_log_shared reflect the file's current contents on every read and skip any line
 * that fails its checks. parse_log_line has a quick path for the written form that must agree with
 * the full reader json::read_text<Entry>. day_key and related functions turn seconds into local
 * date strings for a given zone. Each test runs in its own TempHome, so no file carries over from
 * one test to the next.
 */
#include "config/session_log.hpp"

#include <date/date.h>
#include <date/tz.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>

#include "base/json.hpp"
#include "platform/clock.hpp"
#include "platform/fake_clock.hpp"
#include "records/read_log.hpp"
#include "records/temp_home.hpp"

namespace quellmark {
namespace {

using testing::TempHome;

// Fills the fields in declaration order; the defaults stand for an unfinished session: no end, 0
// focused seconds, no note.
Entry entry(std::string project, Mode mode, std::uint64_t start,
            std::optional<std::uint64_t> end = std::nullopt, std::uint64_t focused = 0,
            std::optional<std::string> note = std::nullopt) {
  return Entry{std::move(project), mode, start, end, focused, std::move(note)};
}

TEST(SessionLog, AppendWritesOneCompactLineAndCreatesTheFolder) {
  TempHome home;
  // The data folder exists only after the first append, and reading before then gives an empty log
  // rather than an error.
  ASSERT_FALSE(std::filesystem::exists(data_dir()));
  EXPECT_TRUE(load_log().empty());
  append_log("P", Mode::building, 1, std::nullopt, 0, std::nullopt);
  // Quotes and the newline are escaped in the JSON, "é" is written as raw UTF-8, and a missing end
  // or note is written as null.
  append_log("Thé \"sis\"", Mode::studying, 1'700'000'000, 1'700'003'600, 3599, "done\nfor now");
  EXPECT_EQ(
      home.get("sessions.jsonl"),
      "{\"project\":\"P\",\"mode\":\"building\",\"start\":1,\"end\":null,\"focused_secs\":0,\"note\":null}\n"
      "{\"project\":\"Thé \\\"sis\\\"\",\"mode\":\"studying\",\"start\":1700000000,\"end\":1700003600,"
      "\"focused_secs\":3599,\"note\":\"done\\nfor now\"}\n");
  EXPECT_EQ(load_log(), (std::vector<Entry>{entry("P", Mode::building, 1),
                                            entry("Thé \"sis\"", Mode::studying, 1'700'000'000, 1'700'003'600,
                                                  3599, "done\nfor now")}));
}

TEST(SessionLog, EachLineIsCheckedOnItsOwn) {
  TempHome home;
  const std::string good = R"({"project":"A","mode":"planning","start":10})";
  // Only A, K, N, O, P and Q survive. An array holds the values in key order, and values left off
  // the end default. Blank lines, surrounding spaces and CRLF are skipped. A mode may be an object
  // with one key. Unknown keys are ignored even when repeated, while a repeated known key rejects
  // the line. The last line is read without its newline.
  home.put("sessions.jsonl",
           good + "\n" +
               R"({"project":"B","mode":"offline","start":11})"
               "\n"  // a block kind, not a mode
               R"({"project":"C","mode":"building","start":-1})"
               "\n"  // negative
               R"({"project":"D","mode":"building","start":1.5})"
               "\n"  // fraction
               R"({"project":"E","mode":"building","start":"12"})"
               "\n"  // text for a number
               R"({"project":"F","mode":"building","start":1,"start":2})"
               "\n"  // repeated key
               R"({"project":"G","mode":"building"})"
               "\n"  // no start
               R"({"project":"H","mode":"build)"
               "\n"  // cut off
               R"({"project":"I","mode":"building","start":1}{"project":"J","mode":"building","start":2})"
               "\n"
               "[\"K\",\"building\",3]\n"  // the array of its values: a line too
               "[\"K2\",\"offline\",3]\n"
               "[\"K3\",\"building\",3,null,0,null,\"extra\"]\n"              // more values than keys
               "{\"project\":\"L\xff\",\"mode\":\"building\",\"start\":4}\n"  // invalid UTF-8
               R"({"project":"M","mode":"building","start":18446744073709551616})"
               "\n"  // beyond u64
               "\n   \n"
               R"(  {"project":"N","mode":{"studying":null},"start":5,"extra":[1,{"x":2}],"extra":0}  )"
               "\r\n"
               R"({"project":"O","mode":"building","start":6,"end":7,"focused_secs":1,"note":null})"
               "\r\n"
               R"({"project":"P","mode":"building","start":18446744073709551615,"end":null,"focused_secs":0})"
               "\n"
               R"(["Q","planning",8,9,2,"a note"])");
  Entry q = entry("Q", Mode::planning, 8, 9, 2);
  q.note = "a note";
  EXPECT_EQ(load_log(),
            (std::vector<Entry>{entry("A", Mode::planning, 10), entry("K", Mode::building, 3),
                                entry("N", Mode::studying, 5), entry("O", Mode::building, 6, 7, 1),
                                entry("P", Mode::building, std::numeric_limits<std::uint64_t>::max()), q}));
}

TEST(SessionLog, EveryReadSeesWhatTheFileHoldsNow) {
  TempHome home;
  auto line = [](const char* project, int start) {
    return log_line(entry(project, Mode::building, static_cast<std::uint64_t>(start)));
  };
  auto projects = [] {
    std::string out;
    for (const auto& e : load_log()) out += e.project;
    return out;
  };
  home.put("sessions.jsonl", line("A", 1) + line("B", 2));
  EXPECT_EQ(projects(), "AB");
  append_log("C", Mode::building, 3, std::nullopt, 0, std::nullopt);
  EXPECT_EQ(projects(), "ABC");
  // Keeps the list from this read alive so that the check further down can show later reads never
  // change it.
  const auto held = load_log_shared();

  // A last line without its newline counts; a later append closes it first.
  auto last = line("D", 4);
  // Drops the newline, so the next append_whole_line must write one first or "E" would join "D"'s
  // line.
  last.pop_back();
  append_whole_line(log_path(), last);
  EXPECT_EQ(projects(), "ABCD");
  append_whole_line(log_path(), line("E", 5));
  EXPECT_EQ(projects(), "ABCDE");
  append_whole_line(log_path(), line("F", 6));
  EXPECT_EQ(projects(), "ABCDEF");
  EXPECT_EQ(held->size(), 3u);  // a list handed out earlier is never changed

  // Rewritten in place with the same length, shortened, removed.
  {
    // The "X" line has the same length as the "A" line it overwrites, so the read must notice the
    // change itself and not just the file's size.
    std::ofstream out(log_path(), std::ios::binary | std::ios::in | std::ios::out);
    out << line("X", 1);
  }
  EXPECT_EQ(projects(), "XBCDEF");
  home.put("sessions.jsonl", line("Y", 1));
  EXPECT_EQ(projects(), "Y");
  std::filesystem::remove(log_path());
  EXPECT_EQ(projects(), "");
}

TEST(SessionLog, ALargeLogReadsLikeASmallOne) {
  // Big enough to be parsed in pieces; bad lines fall on and around the cuts.
  TempHome home;
  std::string text;
  std::uint64_t start = 0;
  // 5 << 20 is 5 MiB. Every 997th entry is followed by a cut line, a CRLF and a blank line, and
  // all of these are skipped, so the count of good entries equals `start`.
  while (text.size() < (5u << 20)) {
    text += log_line(entry(std::string("P").append(std::to_string(start % 7)), Mode::planning, start,
                           start + 1, 1, "note"));
    if (++start % 997 == 0) text += "{\"project\":\"cut\",\"mo\n\r\n\n";
  }
  home.put("sessions.jsonl", text);
  const auto log = load_log();
  EXPECT_EQ(log.size(), start);
  // Checks the read against parse_log on the same text in one call. The loop that follows checks
  // that the pieces are joined in order, since entry i has start i.
  EXPECT_EQ(log, parse_log(text));
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (log[i].start != i) {
      ADD_FAILURE() << "out of order at " << i;
      break;
    }
  }
}

// Lines in the written form are read by a quick scan, all others by the full reader: both
// must agree on every line, whatever its bytes.
TEST(SessionLog, TheQuickScanAgreesWithTheFullReader) {
  auto full = [](std::string_view line) -> std::optional<Entry> {
    auto e = json::read_text<Entry>(line);
    return e ? std::optional<Entry>(*e) : std::nullopt;
  };
  // These lines probe the quick scan's edges: overflow, leading zero, 1.0, exponent, sign, a wrong
  // or object mode, an unescaped quote and a raw newline, trailing space or bytes, a duplicate or
  // missing key, a raw tab, and bad UTF-8.
  std::vector<std::string> lines = {
      R"({"project":"P","mode":"building","start":1,"end":null,"focused_secs":0,"note":null})",
      R"({"project":"Thé","mode":"studying","start":0,"end":18446744073709551615,"focused_secs":7,"note":"x"})",
      R"({"project":"P","mode":"building","start":18446744073709551616,"end":null,"focused_secs":0,"note":null})",
      R"({"project":"P","mode":"building","start":01,"end":null,"focused_secs":0,"note":null})",
      R"({"project":"P","mode":"building","start":1.0,"end":null,"focused_secs":0,"note":null})",
      R"({"project":"P","mode":"building","start":1e3,"end":null,"focused_secs":0,"note":null})",
      R"({"project":"P","mode":"building","start":-1,"end":null,"focused_secs":0,"note":null})",
      R"({"project":"P","mode":"offline","start":1,"end":null,"focused_secs":0,"note":null})",
      R"({"project":"P","mode":{"planning":null},"start":1,"end":null,"focused_secs":0,"note":null})",
      R"({"project":"a"b\","mode":"building","start":1,"end":2,"focused_secs":0,"note":"é
"})",
      R"({"project":"P","mode":"building","start":1,"end":null,"focused_secs":0,"note":null} )",
      R"({"project":"P","mode":"building","start":1,"end":null,"focused_secs":0,"note":null}x)",
      R"({"project":"P","mode":"building","start":1,"end":null,"focused_secs":0,"note":null,"note":null})",
      R"({"project":"P","mode":"building","start":1,"end":null,"focused_secs":0})",
      "{\"project\":\"P\t\",\"mode\":\"building\",\"start\":1,\"end\":null,\"focused_secs\":0,\"note\":null}",
      "{\"project\":\"P\xC3\",\"mode\":\"building\",\"start\":1,\"end\":null,\"focused_secs\":0,\"note\":"
      "null}",
      "{\"project\":\"P\",\"mode\":\"building\",\"start\":1,\"end\":null,\"focused_secs\":0,\"note\":"
      "\"\xED\xA0\x80\"}",
  };
  // The two must agree both on the entry and on rejecting the line.
  for (const auto& line : lines) EXPECT_EQ(parse_log_line(line), full(line)) << line;

  // Every line with one byte changed, dropped or doubled, at every place.
  const std::string base = log_line(entry("Pé", Mode::planning, 1'700'000'000, 1'700'000'100, 90, "n"));
  // The written line without its newline, so every variant below is still a single line.
  const std::string_view line(base.data(), base.size() - 1);
  const char bytes[] = {'"', '\\', '0', '9', '.',    'e',    '-',    ' ',
                        ',', '}',  '{', 'n', '\x01', '\xC3', '\xA9', '\xFF'};
  std::size_t compared = 0;
  // Each position yields 18 variants: 16 replacements, one deletion and one doubling.
  for (std::size_t i = 0; i < line.size(); ++i) {
    std::vector<std::string> variants;
    for (char b : bytes) variants.push_back(std::string(line).replace(i, 1, 1, b));
    variants.push_back(std::string(line).erase(i, 1));
    variants.push_back(std::string(line).insert(i, 1, line[i]));
    for (const auto& v : variants) {
      ++compared;
      if (parse_log_line(v) != full(v)) ADD_FAILURE() << v;
    }
  }
  // Guards against the loop passing trivially on a line that is empty or too short.
  EXPECT_GT(compared, 1000u);
}

// Each thread appends 1000 lines with a 300-byte note. 2000 newlines, 2000 parsed entries and 1000
// of each mode show that no two lines were interleaved.
TEST(SessionLog, TwoThreadsAppendingKeepEveryLineWhole) {
  TempHome home;
  const std::string note(300, 'x');  // long lines make a split write more likely to show
  auto writer = [&](Mode mode) {
    for (int i = 0; i < 1000; ++i) append_log("P", mode, static_cast<std::uint64_t>(i), i, 1, note);
  };
  std::thread a(writer, Mode::building), b(writer, Mode::studying);
  a.join();
  b.join();
  const auto text = home.get("sessions.jsonl").value_or("");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2000);
  const auto log = load_log();
  ASSERT_EQ(log.size(), 2000u);
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const Entry& e) { return e.mode == Mode::building; }),
            1000);
}

TEST(DayKey, LocalDateOfTheInjectedZone) {
  FakeClock berlin(0, "Europe/Berlin");
  const auto* zone = berlin.zone();
  // 2025-03-07 23:59:59 in Berlin (22:59:59 UTC) files under the 7th ...
  EXPECT_EQ(day_key(zone, 1'741'388'399), "2025-03-07");
  // One second later it is already the next day in Berlin.
  EXPECT_EQ(day_key(zone, 1'741'388'400), "2025-03-08");
  // ... and under the 7th in New York too, where it is still the afternoon; a minute
  // earlier in UTC terms moves it a day in Tokyo.
  EXPECT_EQ(day_key(find_zone("America/New_York"), 1'741'388'399), "2025-03-07");
  EXPECT_EQ(day_key(find_zone("Asia/Tokyo"), 1'741'388'399), "2025-03-08");
  EXPECT_EQ(day_key(zone, 0), "1970-01-01");
  // Times before the epoch work too.
  EXPECT_EQ(day_key(zone, -86'400), "1969-12-31");
  EXPECT_EQ(day_key(zone, 253'402'297'199), "9999-12-31");  // 23:59:59 local
  // Years beyond four digits give the empty string, as do the int64 extremes below.
  EXPECT_EQ(day_key(zone, 253'402'297'200), "");            // year 10000 local
  EXPECT_EQ(day_key(zone, std::numeric_limits<std::int64_t>::max()), "");
  EXPECT_EQ(day_key(zone, std::numeric_limits<std::int64_t>::min()), "");
  EXPECT_EQ(entry_day_key(zone, entry("P", Mode::building, 1'741'388'399)), "2025-03-07");
  // A start above the int64 range has no day and gives the empty string.
  EXPECT_EQ(entry_day_key(zone, entry("P", Mode::building, std::numeric_limits<std::uint64_t>::max())), "");

  FakeClock clock(1'741'388'399, "Europe/Berlin");
  EXPECT_EQ(today_key(clock), "2025-03-07");
  // Changing the zone moves today's key without moving the clock.
  clock.set_zone("Asia/Tokyo");
  EXPECT_EQ(today_key(clock), "2025-03-08");
  EXPECT_EQ(weekday_number(local_today(clock)), 5u);  // a Saturday
}

}  // namespace
}  // namespace quellmark
