#include "base/process_folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "base/files.hpp"

namespace quellmark {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kRandomPart = 6;  // mkdtemp's "XXXXXX"

// The process id in "<prefix>-<pid>-XXXXXX", or 0 when `name` is not of that form.
pid_t pid_of(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || name.size() <= prefix.size() + 2 || name[prefix.size()] != '-') return 0;
  std::string_view rest = name.substr(prefix.size() + 1);
  const std::size_t dash = rest.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash > 9 || rest.size() - dash - 1 != kRandomPart)
    return 0;
  pid_t pid = 0;
  for (char c : rest.substr(0, dash)) {
    if (c < '0' || c > '9') return 0;
    pid = pid * 10 + (c - '0');
  }
  for (char c : rest.substr(dash + 1)) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!ok) return 0;
  }
  return pid;
}

bool alive(pid_t pid) {
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

// The names in the folder open at `dir` (which stays open and at its place).
std::vector<std::string> names_in(int dir) {
  std::vector<std::string> names;
  const int listing = ::dup(dir);
  if (listing < 0) return names;
  DIR* d = ::fdopendir(listing);
  if (d == nullptr) {
    ::close(listing);
    return names;
  }
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(d);
  return names;
}

// Removes the files in the folder open at `dir`; the folder's own name goes afterwards.
// unlinkat never follows a link: a link in it goes, what it names stays.
void empty_folder(int dir) {
  for (const std::string& name : names_in(dir)) ::unlinkat(dir, name.c_str(), 0);
}

}  // namespace

Result<ProcessFolder> ProcessFolder::make(const fs::path& base, std::string_view prefix) {
  std::string pattern =
      (base / (std::string(prefix) + "-" + std::to_string(::getpid()) + "-" + std::string(kRandomPart, 'X')))
          .string();
  if (!::mkdtemp(pattern.data())) return Error{os_error_text(errno)};
  ProcessFolder folder;
  folder.path_ = pattern;
  folder.lock_ = Fd(::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.lock_.valid() || ::flock(folder.lock_.get(), LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    folder.remove();
    return Error{os_error_text(err)};
  }
  return folder;
}

ProcessFolder::ProcessFolder(ProcessFolder&& other) noexcept
    : path_(std::exchange(other.path_, {})), lock_(std::move(other.lock_)) {}

ProcessFolder& ProcessFolder::operator=(ProcessFolder&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::exchange(other.path_, {});
    lock_ = std::move(other.lock_);
  }
  return *this;
}

void ProcessFolder::remove() {
  if (path_.empty()) return;
  if (lock_.valid()) empty_folder(lock_.get());
  ::rmdir(path_.c_str());
  path_.clear();
  lock_.reset();
}

void remove_dead_process_folders(const fs::path& base, std::string_view prefix) {
  const Fd folder(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return;
  for (const std::string& name : names_in(folder.get())) {
    const pid_t pid = pid_of(name, prefix);
    if (pid <= 0 || alive(pid)) continue;
    struct stat named {};
    if (::fstatat(folder.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISDIR(named.st_mode) || named.st_uid != ::geteuid()) continue;
    const Fd dead(::openat(folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dead.valid()) continue;
    // The folder opened is the one looked at, and no live process (in another pid namespace,
    // say) holds it.
    struct stat opened {};
    if (::fstat(dead.get(), &opened) != 0 || opened.st_dev != named.st_dev || opened.st_ino != named.st_ino)
      continue;
    if (::flock(dead.get(), LOCK_EX | LOCK_NB) != 0) continue;
    empty_folder(dead.get());
    ::unlinkat(folder.get(), name.c_str(), AT_REMOVEDIR);
  }
}

}  // namespace quellmark
