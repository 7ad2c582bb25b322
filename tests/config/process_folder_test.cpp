// A process's own temporary folders: made private and held while the process lives, and the
// ones that killed processes left removed by a later one, never anything else.
#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "base/process_folder.hpp"
#include "records/temp_dir.hpp"

namespace quellmark {
namespace {

namespace fs = std::filesystem;

using testing::TempDir;

// The id of a process that has ended (and been reaped).
pid_t dead_pid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

TEST(ProcessFolder, IsPrivateNamedAfterTheProcessAndGoesWithItsFiles) {
  TempDir base;
  auto folder = ProcessFolder::make(base.path, "app.test");
  ASSERT_TRUE(folder.ok()) << folder.error();
  const fs::path path = folder->path();
  EXPECT_EQ(path.parent_path(), base.path);
  EXPECT_EQ(path.filename().string().rfind("app.test-" + std::to_string(::getpid()) + "-", 0), 0u) << path;
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  std::ofstream(path / "icon.png") << "png";
  folder->remove();
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(folder->path().empty());

  EXPECT_FALSE(ProcessFolder::make(base.path / "missing", "app.test").ok());
}

// What a later process removes from the shared folder: only folders of this user named after
// the app and a process that is gone, which nobody holds locked; a link is never followed.
TEST(ProcessFolder, ALaterProcessRemovesOnlyWhatKilledOnesLeft) {
  const bool root = ::getuid() == 0;  // only root can give a folder to another user
  const std::string dead = std::to_string(dead_pid());
  const std::string alive = std::to_string(::getpid());
  struct Case {
    const char* what;
    std::string name;
    std::function<void(const fs::path& at, const fs::path& elsewhere)> make;
    bool removed;
    bool needs_root = false;
  } cases[] = {
      {"a killed process's folder with its icon", "app.test-" + dead + "-aB3xYz",
       [](auto& at, auto&) {
         fs::create_directory(at);
         std::ofstream(at / "tray-main.png") << "png";
       },
       true},
      {"a live process's folder", "app.test-" + alive + "-aB3xYz",
       [](auto& at, auto&) { fs::create_directory(at); }, false},
      {"a link to a folder, named as one", "app.test-" + dead + "-lInK00",
       [](auto& at, auto& elsewhere) { fs::create_directory_symlink(elsewhere, at); }, false},
      {"a file named as one", "app.test-" + dead + "-fIlE00",
       [](auto& at, auto&) { std::ofstream(at) << "x"; }, false},
      {"another app's folder", "app.other-" + dead + "-aB3xYz",
       [](auto& at, auto&) { fs::create_directory(at); }, false},
      {"a name of another form", "app.test-" + dead + "-toolong7",
       [](auto& at, auto&) { fs::create_directory(at); }, false},
      {"another user's folder", "app.test-" + dead + "-uSeR00",
       [](auto& at, auto&) {
         fs::create_directory(at);
         (void)::chown(at.c_str(), 4242, 4242);
       },
       false, true},
  };
  for (const Case& c : cases) {
    if (c.needs_root && !root) continue;
    SCOPED_TRACE(c.what);
    TempDir base;
    const fs::path at = base.path / c.name, elsewhere = base.path / "elsewhere";
    fs::create_directory(elsewhere);
    std::ofstream(elsewhere / "kept") << "x";
    c.make(at, elsewhere);
    remove_dead_process_folders(base.path, "app.test");
    EXPECT_EQ(!fs::exists(fs::symlink_status(at)), c.removed);
    EXPECT_TRUE(fs::exists(elsewhere / "kept")) << "nothing is removed through a link";
  }
}

// A process holds its folder locked for as long as it lives: no second lock on it can be had,
// so no later launch removes it, even when the process id in its name reads as gone (as from
// another pid namespace).
TEST(ProcessFolder, ALiveProcesssFolderIsHeldSoNoLaterLaunchRemovesIt) {
  TempDir base;
  auto folder = ProcessFolder::make(base.path, "app.test");
  ASSERT_TRUE(folder.ok()) << folder.error();
  const int other = ::open(folder->path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(other, 0);
  EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0) << "a second lock on it";
  EXPECT_EQ(errno, EWOULDBLOCK);
  ::close(other);

  const fs::path as_if_gone = base.path / ("app.test-" + std::to_string(dead_pid()) + "-gOnE00");
  fs::rename(folder->path(), as_if_gone);
  remove_dead_process_folders(base.path, "app.test");
  EXPECT_TRUE(fs::exists(as_if_gone));
}

// A folder whose process id now names another process of another namespace can still be in
// use: one held locked stays, whatever its name says.
TEST(ProcessFolder, AFolderHeldLockedStays) {
  TempDir base;
  const fs::path at = base.path / ("app.test-" + std::to_string(dead_pid()) + "-hElD00");
  fs::create_directory(at);
  const int held = ::open(at.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  remove_dead_process_folders(base.path, "app.test");
  EXPECT_TRUE(fs::exists(at));
  ::close(held);
  remove_dead_process_folders(base.path, "app.test");
  EXPECT_FALSE(fs::exists(at));
}

}  // namespace
}  // namespace quellmark
