#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "base/files.hpp"
#include "base/text.hpp"
#include "temp_home.hpp"

namespace quellmark {
namespace {

using DataFolder = quellmark::testing::TempHomeTest;

TEST_F(DataFolder, PathsFollowHomeOnEveryCall) {
  EXPECT_EQ(data_dir(), home_.path() / "Library/Application Support/Quellmark");
  EXPECT_EQ(config_path(), data() / "config.json");
  EXPECT_EQ(data_file("sessions.jsonl"), data() / "sessions.jsonl");
  ::setenv("HOME", "/elsewhere", 1);
  EXPECT_EQ(config_path(),
            std::filesystem::path("/elsewhere/Library/Application Support/Quellmark/config.json"));
  for (bool unset : {true, false}) {
    if (unset)
      ::unsetenv("HOME");
    else
      ::setenv("HOME", "", 1);
    EXPECT_EQ(data_dir(), temp_folder() / "Quellmark");
  }
  EXPECT_FALSE(std::filesystem::exists(data()));  // nothing was created
}

// TMPDIR is used only when it names a folder by an absolute path; anything else falls back to
// /tmp rather than failing: what needs a temporary folder (the data folder without a HOME, the
// tray's icon) must never stop a launch.
TEST_F(DataFolder, AnUnusableTmpdirFallsBackToTmp) {
  namespace fs = std::filesystem;
  std::optional<std::string> kept;
  if (const char* was = std::getenv("TMPDIR")) kept = was;
  const fs::path folder = home_.path() / "tmp", file = home_.path() / "a-file";
  fs::create_directory(folder);
  std::ofstream(file) << "x";
  fs::create_directory_symlink(folder, home_.path() / "tmp-link");
  const fs::path cwd = fs::current_path();
  fs::current_path(home_.path());  // where "tmp" would name a folder as a relative path
  const struct {
    std::optional<std::string> tmpdir;
    fs::path expected;
  } cases[] = {
      {std::nullopt, "/tmp"},
      {"", "/tmp"},
      {(home_.path() / "missing").string(), "/tmp"},
      {file.string(), "/tmp"},
      {"tmp", "/tmp"},
      {folder.string(), folder},
      {(home_.path() / "tmp-link").string(), home_.path() / "tmp-link"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tmpdir.value_or("(unset)"));
    if (c.tmpdir)
      ::setenv("TMPDIR", c.tmpdir->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
    EXPECT_EQ(temp_folder(), c.expected);
    ::unsetenv("HOME");
    EXPECT_EQ(data_dir(), c.expected / "Quellmark");
    ::setenv("HOME", home_.path().c_str(), 1);
  }
  fs::current_path(cwd);
  if (kept)
    ::setenv("TMPDIR", kept->c_str(), 1);
  else
    ::unsetenv("TMPDIR");
}

TEST_F(DataFolder, EnsureKeepsAnExistingFolderAsItIs) {
  ASSERT_TRUE(ensure_data_dir().ok());
  struct stat st {};
  ASSERT_EQ(::stat(data().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ::chmod(data().c_str(), 0750);
  ASSERT_TRUE(ensure_data_dir().ok());
  ASSERT_EQ(::stat(data().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0750u);
}

TEST_F(DataFolder, ReadTextFile) {
  put("ok.json", "héllo");
  put("bad.json", "a\xC3(b");
  EXPECT_EQ(*read_text_file(data() / "ok.json"), "héllo");
  EXPECT_EQ(read_text_file(data() / "bad.json").error(), "stream did not contain valid UTF-8");
  auto missing = read_text_file(data() / "none.json");
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  EXPECT_TRUE(file_missing(data() / "none.json"));
  EXPECT_FALSE(file_missing(data() / "bad.json"));
  EXPECT_FALSE(read_text_file(data()).ok());  // a folder
}

TEST_F(DataFolder, AtomicWriteAndKeepAside) {
  ASSERT_TRUE(ensure_data_dir().ok());
  const auto path = data() / "account.json";
  ASSERT_TRUE(write_file_atomic(path, "one", 0600).ok());
  ASSERT_TRUE(write_file_atomic(path, "two", 0600).ok());
  EXPECT_EQ(get("account.json"), "two");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Renaming over a folder fails: the temporary file is removed again.
  std::filesystem::create_directories(data() / "taken" / "inner");
  EXPECT_FALSE(write_file_atomic(data() / "taken", "x").ok());
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(data())) ++entries;
  EXPECT_EQ(entries, 2u);  // account.json and taken

  ASSERT_TRUE(keep_aside(path).ok());
  EXPECT_EQ(get("account.json.bad"), "two");
  EXPECT_TRUE(file_missing(path));
  EXPECT_FALSE(keep_aside(path).ok());
}

TEST_F(DataFolder, AWriteRemovesTheTemporaryFilesOfDeadWritersOnly) {
  ASSERT_TRUE(ensure_data_dir().ok());
  namespace fs = std::filesystem;
  // Left by writers killed during a save of config.json.
  put("config.json.tmp-a1b2c3d4", "{\"half");
  put("config.json.tmp-zzzz0000", "");
  // One a live writer is still filling: it holds its lock.
  put("config.json.tmp-live0000", "{");
  const int live = ::open((data() / "config.json.tmp-live0000").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(live, 0);
  ASSERT_EQ(::flock(live, LOCK_EX), 0);
  // Not temporary files of config.json.
  const char* others[] = {"config.json.tmp-ABCD1234", "config.json.tmp-abc", "config.json.tmp-abcd12345",
                          "sites.json.tmp-a1b2c3d4", "config.json.bad"};
  for (const char* name : others) put(name, "x");
  fs::create_directory(data() / "config.json.tmp-dir00000");
  fs::create_symlink(data() / "config.json.bad", data() / "config.json.tmp-link0000");

  ASSERT_TRUE(write_file_atomic(config_path(), "{}").ok());
  EXPECT_FALSE(fs::exists(data() / "config.json.tmp-a1b2c3d4"));
  EXPECT_FALSE(fs::exists(data() / "config.json.tmp-zzzz0000"));
  EXPECT_EQ(get("config.json.tmp-live0000"), "{");
  for (const char* name : others) EXPECT_EQ(get(name), "x") << name;
  EXPECT_TRUE(fs::is_directory(data() / "config.json.tmp-dir00000"));
  EXPECT_TRUE(fs::is_symlink(data() / "config.json.tmp-link0000"));
  EXPECT_EQ(get("config.json"), "{}");

  // Once its writer is gone, the next save takes it away.
  ::close(live);
  ASSERT_TRUE(write_file_atomic(config_path(), "{ }").ok());
  EXPECT_FALSE(fs::exists(data() / "config.json.tmp-live0000"));
}

// What someone else may have put in the data folder under a record's name. Reading it and
// appending to it must neither wait nor touch anything outside the folder.
struct Planted {
  const char* what;
  void (*plant)(const std::filesystem::path& at, const std::filesystem::path& outside);
};

const Planted kPlanted[] = {
    {"a symbolic link to a file elsewhere",
     [](const auto& at, const auto& outside) { std::filesystem::create_symlink(outside, at); }},
    {"a symbolic link to /dev/zero",
     [](const auto& at, const auto&) { std::filesystem::create_symlink("/dev/zero", at); }},
    {"a FIFO that no one writes",
     [](const auto& at, const auto&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
    {"a folder", [](const auto& at, const auto&) { std::filesystem::create_directory(at); }},
};

TEST_F(DataFolder, ReadsAndAppendsTakeOnlyRegularFilesAndNeverWait) {
  ASSERT_TRUE(ensure_data_dir().ok());
  const auto outside = home_.path() / "elsewhere.txt";
  std::ofstream(outside) << "keep\n";
  for (const Planted& p : kPlanted) {
    SCOPED_TRACE(p.what);
    const auto at = data() / "sessions.jsonl";
    p.plant(at, outside);
    EXPECT_FALSE(read_file(at).ok());
    EXPECT_FALSE(read_text_file(at).ok());
    EXPECT_FALSE(append_whole_line(at, "{}\n"));
    std::filesystem::remove(at);
  }
  EXPECT_EQ(read_file(outside, nullptr, kAnyRegularFile).value(), "keep\n");  // left as it was
  // Outside the data folder, a link to a regular file is followed when asked.
  std::filesystem::create_symlink(outside, data() / "link");
  EXPECT_EQ(read_file(data() / "link").error(), "Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(read_file(data() / "link", nullptr, kAnyRegularFile).value(), "keep\n");
  std::filesystem::create_symlink("/dev/zero", data() / "zero");
  EXPECT_EQ(read_file(data() / "zero", nullptr, kAnyRegularFile).error(), "Not a regular file");
}

TEST_F(DataFolder, AReadStopsAtItsLimit) {
  put("ten", "0123456789");
  EXPECT_EQ(read_file(data() / "ten", nullptr, ReadLimits{false, 10}).value(), "0123456789");
  EXPECT_EQ(read_file(data() / "ten", nullptr, ReadLimits{false, 9}).error(), "File too large (os error 27)");
  // A record past the default limit is refused before a byte of it is read.
  put("sessions.jsonl", "");
  std::filesystem::resize_file(data() / "sessions.jsonl", kMaxRecordBytes + 1);
  EXPECT_EQ(read_file(data() / "sessions.jsonl").error(), "File too large (os error 27)");
}

TEST_F(DataFolder, AnAppendClosesATornLastLineFirst) {
  const std::string line = "{\"n\":2}\n";
  struct Case {
    std::optional<std::string> before;
    std::string after;
  };
  const Case cases[] = {
      {std::nullopt, line},
      {"", line},
      {"{\"n\":1}\n", "{\"n\":1}\n" + line},
      {"{\"n\":1}\n{\"n\"", "{\"n\":1}\n{\"n\"\n" + line},  // a writer killed mid-line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before.value_or("<missing>"));
    std::filesystem::remove(data() / "sessions.jsonl");
    if (c.before) put("sessions.jsonl", *c.before);
    ASSERT_TRUE(ensure_data_dir().ok());
    EXPECT_TRUE(append_whole_line(data() / "sessions.jsonl", line));
    EXPECT_EQ(get("sessions.jsonl"), c.after);
  }
}

TEST(Text, LowerCasingAndClasses) {
  struct Case {
    const char* in;
    const char* lower;
  } cases[] = {
      {"Deep WORK", "deep work"}, {"ΣΑΣ", "σας"}, {"ÄRGER", "ärger"},
      {"İ", "i\xCC\x87"},         {"ǅ", "ǆ"},     {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(to_lower(c.in), c.lower) << c.in;
  EXPECT_EQ(ascii_lower("ÄBC"), "Äbc");
  EXPECT_TRUE(ascii_iequals("Safari", "sAFARI"));
  EXPECT_FALSE(ascii_iequals("Ä", "ä"));

  EXPECT_TRUE(is_alphabetic(U'é'));
  EXPECT_TRUE(is_alphabetic(U'日'));
  EXPECT_FALSE(is_alphabetic(U'3'));
  EXPECT_TRUE(is_numeric(U'3'));
  EXPECT_TRUE(is_numeric(U'Ⅻ'));  // Nl
  EXPECT_TRUE(is_numeric(U'½'));  // No
  EXPECT_TRUE(is_numeric(U'٣'));  // Nd
  EXPECT_FALSE(is_numeric(U'&'));
}

// The number of code points (an invalid byte counts as one).
std::size_t code_point_count(std::string_view text) {
  std::size_t pos = 0, n = 0;
  for (; pos < text.size(); ++n) (void)next_code_point(text, pos);
  return n;
}

TEST(Text, TrimCountAndValidity) {
  EXPECT_EQ(trim("\u00a0\u2003 x y\t\u3000\n"), "x y");
  EXPECT_EQ(trim("\u200b x"), "\u200b x");  // zero-width space is not White_Space
  EXPECT_EQ(trim(" \u0085 "), "");
  EXPECT_EQ(trim("é"), "é");
  EXPECT_EQ(code_point_count("añ😀"), 3u);
  EXPECT_EQ(code_point_count("a\xff"), 2u);
  struct Case {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"plain", true},     {"é€😀", true},           {"\xEF\xBF\xBD", true},
      {"\xC0\xAF", false}, {"\xED\xA0\x80", false}, {"\xF4\x90\x80\x80", false},
      {"\xE2\x82", false}, {"\x80", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

}  // namespace
}  // namespace quellmark
