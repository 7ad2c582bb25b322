// Launch at login (the XDG autostart entry) and the single instance.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "webview/autostart.hpp"
#include "webview/instance_fixture.hpp"
#include "webview/single_instance.hpp"

namespace quellmark {
namespace {

namespace fs = std::filesystem;
using namespace instance_test;

TEST(Autostart, ExecLineQuotesWhatTheProgramNeedsBack) {
  auto text = autostart_entry_text("Quellmark", "/opt/My Apps/quell$mark", {"--background"});
  ASSERT_TRUE(text.has_value());
  EXPECT_NE(text->find("Exec=\"/opt/My Apps/quell\\\\$mark\" \"--background\"\n"), std::string::npos)
      << *text;
  EXPECT_NE(text->find("Type=Application\n"), std::string::npos);
  EXPECT_NE(text->find("Name=Quellmark\n"), std::string::npos);
  EXPECT_EQ(desktop_exec_argument("100%"), "\"100%%\"");
  EXPECT_EQ(desktop_exec_argument("a\\b"), "\"a\\\\\\\\b\"");
  EXPECT_EQ(desktop_exec_argument("say \"hi\" `x`"), "\"say \\\\\"hi\\\\\" \\\\`x\\\\`\"");
  EXPECT_FALSE(desktop_exec_argument("two\nlines").has_value());
}

TEST(Autostart, EnableAskDisable) {
  TempDir home;
  ::setenv("XDG_CONFIG_HOME", home.path.c_str(), 1);
  fs::path entry = autostart_entry_path("app.quellmark");
  EXPECT_EQ(entry, home.path / "autostart" / "app.quellmark.desktop");
  EXPECT_EQ(autostart_entry_enabled(entry), false);
  EXPECT_TRUE(write_autostart_entry(entry, "Quellmark", "/usr/bin/quellmark", {"--background"}).ok());
  EXPECT_EQ(autostart_entry_enabled(entry), true);
  std::ofstream(entry, std::ios::app) << "Hidden=true\n";
  EXPECT_EQ(autostart_entry_enabled(entry), false);
  EXPECT_TRUE(remove_autostart_entry(entry).ok());
  EXPECT_TRUE(remove_autostart_entry(entry).ok());  // already gone: no failure
  EXPECT_EQ(autostart_entry_enabled(entry), false);
  ::unsetenv("XDG_CONFIG_HOME");
}

TEST(SingleInstance, SecondLaunchHandsOverArgumentsAndFolder) {
  TempDir data;
  const fs::path dir = data.path / "instance";
  Inbox inbox;
  auto first =
      SingleInstance::acquire(data.path, {{"quellmark"}, "/"}, [&](SecondLaunch l) { inbox.put(l); });
  ASSERT_EQ(first.outcome, SingleInstance::Outcome::Primary) << first.error;
  first.instance->started();
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  SecondLaunch second{{"quellmark", "--start", "Thesis \xF0\x9F\x93\x9A", "building"}, "/home/me"};
  auto again = SingleInstance::acquire(data.path, second, [](SecondLaunch) { FAIL() << "not the primary"; });
  EXPECT_EQ(again.outcome, SingleInstance::Outcome::Forwarded) << again.error;
  ASSERT_TRUE(inbox.wait_for(1));
  EXPECT_EQ(inbox.launches[0].args, second.args);
  EXPECT_EQ(inbox.launches[0].cwd, "/home/me");

  // When the first instance ends, the next launch becomes the primary.
  first.instance.reset();
  auto next = SingleInstance::acquire(data.path, {{"quellmark"}, "/"}, [](SecondLaunch) {});
  EXPECT_EQ(next.outcome, SingleInstance::Outcome::Primary) << next.error;
}

void folder(const fs::path& dir, mode_t mode) {
  fs::create_directory(dir);
  ::chmod(dir.c_str(), mode);
}

TEST(SingleInstance, ALooseFolderIsMadePrivateAndOneThatCannotBeIsRefused) {
  const bool root = ::getuid() == 0;  // only root can give a file to another user
  struct Case {
    const char* what;
    std::function<void(const fs::path& dir, const fs::path& elsewhere)> make;
    const char* refusal;  // nullptr: taken, the folder 0700 afterwards
    bool needs_root;
  } cases[] = {
      {"open to others (0755)", [](auto& d, auto&) { folder(d, 0755); }, nullptr, false},
      {"writable by all (0777)", [](auto& d, auto&) { folder(d, 0777); }, nullptr, false},
      {"a link to a private folder",
       [](auto& d, auto& e) {
         folder(e, 0700);
         fs::create_directory_symlink(e, d);
       },
       "is a link", false},
      {"a file", [](auto& d, auto&) { std::ofstream(d) << "x"; }, "is not a folder", false},
      {"another user's folder",
       [](auto& d, auto&) {
         folder(d, 0755);
         (void)::chown(d.c_str(), 4242, 4242);
       },
       "belongs to another user", true},
      {"a loose folder holding another user's lock file",
       [](auto& d, auto&) {
         folder(d, 0777);
         std::ofstream(d / "instance.lock") << "";
         (void)::chown((d / "instance.lock").c_str(), 4242, 4242);
       },
       "instance.lock is not a file of this user", true},
  };
  for (const Case& c : cases) {
    if (c.needs_root && !root) continue;
    SCOPED_TRACE(c.what);
    TempDir data;
    const fs::path dir = data.path / "instance";
    const fs::path elsewhere = data.path / "elsewhere";
    c.make(dir, elsewhere);
    auto got = SingleInstance::acquire(data.path, {{"quellmark"}, "/"}, [](SecondLaunch) {});
    if (!c.refusal) {
      EXPECT_EQ(got.outcome, SingleInstance::Outcome::Primary) << got.error;
      struct stat st {};
      ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0700u);
      continue;
    }
    EXPECT_EQ(got.outcome, SingleInstance::Outcome::Failed);
    EXPECT_FALSE(got.another_instance);
    EXPECT_NE(got.error.find(c.refusal), std::string::npos) << got.error;
    EXPECT_FALSE(fs::exists(elsewhere / "instance.lock")) << "nothing is made through a link";
  }
}

TEST(SingleInstance, MalformedAndOversizedMessagesAreIgnored) {
  TempDir data;
  Inbox inbox;
  auto first =
      SingleInstance::acquire(data.path, {{"quellmark"}, "/"}, [&](SecondLaunch l) { inbox.put(l); });
  ASSERT_EQ(first.outcome, SingleInstance::Outcome::Primary);
  first.instance->started();
  const fs::path sock = socket_of(data.path);
  std::string huge(kSecondLaunchMessageCap + 1, 'x');
  EXPECT_EQ(send_raw(sock, framed(huge, static_cast<std::uint32_t>(huge.size()))), "");
  EXPECT_EQ(send_raw(sock, framed("not json", 8)), "");
  EXPECT_EQ(send_raw(sock, framed(R"({"args":[1],"cwd":"/"})", 23)), "");
  EXPECT_EQ(send_raw(sock, framed(R"({"args":["a"]})", 14)), "");
  EXPECT_EQ(send_raw(sock, framed("{}", 100)), "");  // shorter than it claims
  std::string ok = R"({"args":["quellmark"],"cwd":"/"})";
  EXPECT_EQ(send_raw(sock, framed(ok, static_cast<std::uint32_t>(ok.size()))),
            std::string({kReceived, kActedOn}));
  ASSERT_TRUE(inbox.wait_for(1));
  EXPECT_EQ(inbox.launches.size(), 1u);
}

TEST(SingleInstance, SilentAndSlowClientsDoNotHoldUpALaunch) {
  TempDir data;
  Inbox inbox;
  auto first =
      SingleInstance::acquire(data.path, {{"quellmark"}, "/"}, [&](SecondLaunch l) { inbox.put(l); });
  ASSERT_EQ(first.outcome, SingleInstance::Outcome::Primary);
  first.instance->started();
  const fs::path sock = socket_of(data.path);

  // Two that never speak, and one that claims a message and sends it a byte at a time,
  // never pausing long enough for a per-read time limit to end it.
  const int silent_a = connect_silent(sock);
  const int silent_b = connect_silent(sock);
  const int slow = connect_silent(sock);
  std::atomic<bool> stop{false};
  std::thread dribble([&] {
    const std::string message = framed(std::string(200, ' '), 200);
    for (char c : message) {
      if (stop) break;
      ::send(slow, &c, 1, MSG_NOSIGNAL);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  SecondLaunch second{{"quellmark", "--end"}, "/home/me"};
  auto again = SingleInstance::acquire(data.path, second, [](SecondLaunch) {});
  EXPECT_EQ(again.outcome, SingleInstance::Outcome::Forwarded) << again.error;
  if (inbox.wait_for(1)) {
    EXPECT_EQ(inbox.launches[0].args, second.args);
  } else {
    ADD_FAILURE() << "the launch was not handed over";
  }

  // Past its deadline a stalled client is let go: its end of the socket sees the close.
  char byte = 0;
  EXPECT_EQ(::recv(silent_a, &byte, 1, 0), 0);
  stop = true;
  dribble.join();
  for (int fd : {silent_a, silent_b, slow}) ::close(fd);
}

// TMPDIR as a launch finds it, while the object lives.
class ScopedTmpdir {
 public:
  explicit ScopedTmpdir(const fs::path& dir) {
    if (const char* old = std::getenv("TMPDIR")) kept_ = old;
    ::setenv("TMPDIR", dir.c_str(), 1);
  }
  ~ScopedTmpdir() {
    if (kept_) {
      ::setenv("TMPDIR", kept_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  ScopedTmpdir(const ScopedTmpdir&) = delete;
  ScopedTmpdir& operator=(const ScopedTmpdir&) = delete;

 private:
  std::optional<std::string> kept_;
};

// Without a home or a config folder the entry goes to the temporary folder's, and a TMPDIR that
// is missing, a file or relative falls back to /tmp there rather than stopping the launch.
TEST(Autostart, WithoutAHomeAnUnusableTmpdirFallsBackToTmp) {
  TempDir base;
  std::ofstream(base.path / "a-file") << "x";
  std::optional<std::string> home;
  if (const char* was = std::getenv("HOME")) home = was;
  ::unsetenv("HOME");
  ::unsetenv("XDG_CONFIG_HOME");
  for (const fs::path& tmp : {base.path / "missing", base.path / "a-file", fs::path("relative")}) {
    SCOPED_TRACE(tmp);
    ScopedTmpdir scoped(tmp);
    EXPECT_EQ(autostart_entry_path("app.quellmark"),
              fs::path("/tmp/.config/autostart/app.quellmark.desktop"));
  }
  if (home) ::setenv("HOME", home->c_str(), 1);
}

// A data folder in `base` whose instance socket, kept inside it, would have a path of
// `length` bytes.
fs::path data_folder_for_socket_length(const fs::path& base, std::size_t length) {
  const std::size_t fixed = base.native().size() + std::string("//instance/instance.sock").size();
  // In names a file system takes (255 bytes at most), each "/" counted in the length.
  std::size_t left = length - fixed;
  fs::path data = base;
  for (; left > 200; left -= 200) data /= std::string(199, 'd');
  return data / std::string(left, 'd');
}

// A long home folder: the socket's path is too long for a socket address, and it stays in the
// data folder all the same. Two launches whose TMPDIRs differ must meet there: otherwise each
// runs as an instance of its own, and each takes the other's live session record for a dead
// run's.
TEST(SingleInstance, LaunchesWithDifferentTemporaryFoldersMeetOneInstance) {
  TempDir base;
  const fs::path data = base.path / std::string(110, 'h') / "Library/Application Support/Quellmark";
  const fs::path tmp_one = base.path / "t1", tmp_two = base.path / "t2";
  fs::create_directories(tmp_one);
  fs::create_directories(tmp_two);
  Inbox inbox;
  SingleInstance::Acquired first, second;
  {
    ScopedTmpdir tmp(tmp_one);
    first = SingleInstance::acquire(data, {{"quellmark", "--start", "Thesis", "building"}, "/"},
                                    [&](SecondLaunch l) { inbox.put(l); });
  }
  ASSERT_EQ(first.outcome, SingleInstance::Outcome::Primary) << first.error;
  first.instance->started();
  {
    ScopedTmpdir tmp(tmp_two);
    second = SingleInstance::acquire(data, {{"quellmark", "--background"}, "/"},
                                     [](SecondLaunch) { ADD_FAILURE() << "a second instance"; });
  }
  EXPECT_EQ(second.outcome, SingleInstance::Outcome::Forwarded) << second.error;
  ASSERT_TRUE(inbox.wait_for(1));
  EXPECT_EQ(inbox.launches[0].args, (std::vector<std::string>{"quellmark", "--background"}));
  EXPECT_TRUE(fs::is_empty(tmp_one) && fs::is_empty(tmp_two)) << "nothing goes to TMPDIR";
}

// Every spelling of one data folder meets the one instance: through a link to its home, with
// "//" or "/./" in its path, and when one spelling is short enough for a socket address while
// another is not. The first launch makes the data folder.
TEST(SingleInstance, EverySpellingOfOneDataFolderMeetsOneInstance) {
  TempDir base;
  const fs::path in_home = "Library/Application Support/Quellmark";
  const fs::path long_home = base.path / std::string(110, 'h'), short_home = base.path / "s";
  fs::create_directories(long_home);
  fs::create_directories(short_home);
  fs::create_directory_symlink(long_home, base.path / "to-long");
  fs::create_directory_symlink(short_home, base.path / (std::string(110, 'l') + "-to-short"));
  const std::string slashes = "Library//Application Support/./Quellmark";
  const struct {
    fs::path first, second;
  } cases[] = {
      {long_home / in_home, base.path / "to-long" / in_home},
      {long_home / in_home, long_home.string() + "//" + in_home.string()},
      {long_home / in_home, long_home.string() + "/./" + in_home.string()},
      {long_home / in_home, long_home.string() + "/" + slashes},
      {short_home / in_home, base.path / (std::string(110, 'l') + "-to-short") / in_home},
      {base.path / "to-long" / in_home, long_home / in_home},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first.string() + " then " + c.second.string());
    for (const fs::path& home : {long_home, short_home}) fs::remove_all(home / "Library");
    EXPECT_EQ(instance_dir(c.first), instance_dir(c.second));
    Inbox inbox;
    auto first = SingleInstance::acquire(c.first, {{"quellmark", "--start", "Thesis", "building"}, "/"},
                                         [&](SecondLaunch l) { inbox.put(l); });
    ASSERT_EQ(first.outcome, SingleInstance::Outcome::Primary) << first.error;
    first.instance->started();
    auto second = SingleInstance::acquire(c.second, {{"quellmark", "--end"}, "/"},
                                          [](SecondLaunch) { ADD_FAILURE() << "a second instance"; });
    EXPECT_EQ(second.outcome, SingleInstance::Outcome::Forwarded) << second.error;
    ASSERT_TRUE(inbox.wait_for(1));
    EXPECT_EQ(inbox.launches[0].args, (std::vector<std::string>{"quellmark", "--end"}));
  }
}

// The socket stays beside the lock, in the data folder, around the length a socket address
// holds (107 bytes and the NUL) and far beyond it, under a TMPDIR that exists and is too long
// for a socket itself. A later launch reaches it there, and on the instance's way out, while
// it still holds the lock, the socket goes.
TEST(SingleInstance, TheSocketStaysInTheDataFolderWhateverTheLengthOfItsPath) {
  TempDir base;
  const fs::path long_tmp = base.path / std::string(100, 't');
  fs::create_directories(long_tmp);
  ScopedTmpdir tmp(long_tmp);
  for (std::size_t length : {std::size_t{107}, std::size_t{108}, std::size_t{300}, std::size_t{3000}}) {
    SCOPED_TRACE("a socket path of " + std::to_string(length) + " bytes");
    const fs::path data = data_folder_for_socket_length(base.path, length);
    const fs::path socket = data / "instance" / "instance.sock";
    ASSERT_EQ(socket.native().size(), length);
    EXPECT_EQ(instance_dir(data), data / "instance");

    Inbox inbox;
    auto first = SingleInstance::acquire(data, {{"quellmark"}, "/"}, [&](SecondLaunch l) { inbox.put(l); });
    ASSERT_EQ(first.outcome, SingleInstance::Outcome::Primary) << first.error;
    first.instance->started();
    EXPECT_TRUE(fs::is_socket(socket));
    EXPECT_TRUE(fs::exists(data / "instance" / "instance.lock"));
    auto again = SingleInstance::acquire(data, {{"quellmark", "--end"}, "/"}, [](SecondLaunch) {});
    EXPECT_EQ(again.outcome, SingleInstance::Outcome::Forwarded) << again.error;
    EXPECT_TRUE(inbox.wait_for(1));
    first.instance->ending();
    EXPECT_FALSE(fs::exists(socket));
    EXPECT_TRUE(fs::exists(data / "instance" / "instance.lock"));
  }
  EXPECT_TRUE(fs::is_empty(long_tmp)) << "nothing goes to TMPDIR";
}

// No other user can keep the program from starting: nothing of the instance lives where a
// stranger could be first, such as the short folder under /tmp an earlier version named after
// the user and the data folder for a long home. Another user's folder there, open to all and
// holding a file of the socket's name, changes nothing.
TEST(SingleInstance, NoOtherUsersFolderKeepsItFromStarting) {
  if (::getuid() != 0) GTEST_SKIP() << "only root can make a folder of another user";
  TempDir base;
  const fs::path data = base.path / std::string(110, 'h') / "Library/Application Support/Quellmark";
  // The earlier version's place: FNV-1a of the data folder's path.
  std::uint64_t hash = 1469598103934665603ull;
  for (unsigned char c : data.native()) hash = (hash ^ c) * 1099511628211ull;
  char name[64];
  std::snprintf(name, sizeof name, "quellmark-%u-%016llx", static_cast<unsigned>(::getuid()),
                static_cast<unsigned long long>(hash));
  const fs::path taken = fs::path("/tmp") / name;
  fs::remove_all(taken);
  ASSERT_TRUE(fs::create_directory(taken));
  std::ofstream(taken / "instance.sock") << "";
  for (const fs::path& p : {taken / "instance.sock", taken}) {
    ASSERT_EQ(::chown(p.c_str(), 4242, 4242), 0);
    ::chmod(p.c_str(), 0777);
  }

  Inbox inbox;
  auto first = SingleInstance::acquire(data, {{"quellmark"}, "/"}, [&](SecondLaunch l) { inbox.put(l); });
  EXPECT_EQ(first.outcome, SingleInstance::Outcome::Primary) << first.error;
  if (first.instance) {
    first.instance->started();
    auto again = SingleInstance::acquire(data, {{"quellmark", "--end"}, "/"}, [](SecondLaunch) {});
    EXPECT_EQ(again.outcome, SingleInstance::Outcome::Forwarded) << again.error;
    EXPECT_TRUE(inbox.wait_for(1));
    first.instance.reset();
  }
  struct stat st {};
  EXPECT_EQ(::lstat(taken.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4242u) << "the stranger's folder is left as it was";
  EXPECT_EQ(st.st_mode & 07777, 0777u);
  fs::remove_all(taken);
}

}  // namespace
}  // namespace quellmark
