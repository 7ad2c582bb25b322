#include "base/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <random>
#include <system_error>
#include <utility>
#include <vector>

#include "base/fd.hpp"
#include "base/text.hpp"

namespace quellmark {

namespace fs = std::filesystem;

std::string os_error_text(int err) {
  return std::system_category().message(err) + " (os error " + std::to_string(err) + ")";
}

fs::path temp_folder() {
  // A relative TMPDIR would name another folder from every working directory.
  if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp == '/') {
    struct stat st {};
    if (::stat(tmp, &st) == 0 && S_ISDIR(st.st_mode)) return tmp;
  }
  return "/tmp";
}

fs::path data_dir() {
  const char* home = std::getenv("HOME");
  if (home && *home) return fs::path(home) / "Library" / "Application Support" / "Quellmark";
  return temp_folder() / "Quellmark";
}

fs::path data_file(std::string_view name) {
  return data_dir() / fs::path(std::string(name));
}

fs::path config_path() {
  return data_file("config.json");
}

Status create_dirs(const fs::path& dir_in, mode_t mode) {
  fs::path dir = dir_in.lexically_normal();
  if (!dir.has_filename()) dir = dir.parent_path();  // "a/b/" -> "a/b"
  if (dir.empty()) return {};
  // Walk down from the root so that each missing level is made with the right mode.
  fs::path so_far;
  const auto last = std::prev(dir.end());
  for (auto it = dir.begin(); it != dir.end(); ++it) {
    so_far /= *it;
    if (*it == dir.root_directory() || *it == dir.root_name()) continue;
    if (::mkdir(so_far.c_str(), it == last ? mode : 0777) == 0) continue;
    const int err = errno;
    if (err != EEXIST) return Error{os_error_text(err)};
    struct stat st {};
    if (::stat(so_far.c_str(), &st) != 0) return Error{os_error_text(errno)};
    if (!S_ISDIR(st.st_mode)) return Error{os_error_text(ENOTDIR)};
  }
  return {};
}

Status ensure_data_dir() {
  return create_dirs(data_dir(), 0700);
}

namespace {

// A regular file, or the reason it is refused.
Status regular(const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return Error{"Not a regular file"};
  return {};
}

// What is at `path` before it is opened: opening a FIFO or a device for what it is not
// could wait for good or act on the device, so only a regular file is opened. The opened
// descriptor is checked again (the path may change in between).
Status regular_at(const fs::path& path, bool follow_links) {
  struct stat st {};
  if ((follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) {
    const int err = errno;
    if (err == ENOENT) return {};  // opening it reports that
    return Error{os_error_text(err)};
  }
  if (!follow_links && S_ISLNK(st.st_mode)) return Error{os_error_text(ELOOP)};
  return regular(st);
}

// Opens `path` with `flags` only when it is a regular file, before the open and again on the
// opened descriptor, whose status fills `st`; the open never waits.
Result<Fd> open_regular(const fs::path& path, int flags, bool follow_links, struct stat& st) {
  if (auto s = regular_at(path, follow_links); !s) return std::move(s).take_error();
  Fd file(::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | (follow_links ? 0 : O_NOFOLLOW), 0666));
  if (!file.valid()) return Error{os_error_text(errno)};
  if (::fstat(file.get(), &st) != 0) return Error{os_error_text(errno)};
  if (auto s = regular(st); !s) return std::move(s).take_error();
  return file;
}

}  // namespace

Result<std::string> read_file(const fs::path& path, FileId* id, const ReadLimits& limits) {
  struct stat st {};
  auto opened = open_regular(path, O_RDONLY, limits.follow_links, st);
  if (!opened) return std::move(opened).take_error();
  const Fd& file = *opened;
  if (id) *id = FileId{st.st_dev, st.st_ino};
  const std::uint64_t size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  if (size > limits.max_bytes) return Error{os_error_text(EFBIG)};
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(file.get(), buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error{os_error_text(errno)};
    }
    // A file that grows while it is read stops at the limit all the same.
    if (static_cast<std::uint64_t>(n) > limits.max_bytes - bytes.size()) return Error{os_error_text(EFBIG)};
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  return bytes;
}

Result<std::string> read_text_file(const fs::path& path) {
  auto text = read_file(path);
  if (text && !is_valid_utf8(*text)) return Error{"stream did not contain valid UTF-8"};
  return text;
}

bool append_whole_line(const fs::path& path, std::string_view line) {
  // Another thread's line may be landing while the last byte is looked at (the file's size
  // can grow in steps within one write): its missing newline would be taken for a torn line.
  static std::mutex appending;
  const std::lock_guard lock(appending);
  // Opened for reading too, to see its last byte.
  struct stat st {};
  auto opened = open_regular(path, O_RDWR | O_APPEND | O_CREAT, false, st);
  if (!opened) return false;
  const Fd& file = *opened;
  // A line torn by a writer that died ends without its newline: close it first, in the same
  // write, so that this line stays a line of its own.
  std::string torn_first;
  std::string_view bytes = line;
  char last = '\n';
  if (st.st_size > 0 && ::pread(file.get(), &last, 1, st.st_size - 1) == 1 && last != '\n') {
    torn_first.reserve(line.size() + 1);
    torn_first += '\n';
    torn_first += line;
    bytes = torn_first;
  }
  ssize_t n;
  do {
    n = ::write(file.get(), bytes.data(), bytes.size());
  } while (n < 0 && errno == EINTR);
  if (n >= 0 && static_cast<std::size_t>(n) == bytes.size()) return true;
  if (n > 0) {
    // Cut short (a full disk): the part that landed is cut off again, so that no torn line
    // stays. The write ended where the descriptor's offset is now; when another appender
    // has written behind it meanwhile, cutting would take that line too, and the part stays.
    const off_t after = ::lseek(file.get(), 0, SEEK_CUR);
    struct stat now {};
    if (after >= n && ::fstat(file.get(), &now) == 0 && now.st_size == after) {
      [[maybe_unused]] int cut = ::ftruncate(file.get(), after - n);
    }
  }
  return false;
}

bool file_missing(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

namespace {

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error{os_error_text(errno)};
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::string random_suffix() {
  static std::atomic<unsigned> counter{0};
  thread_local std::mt19937_64 rng{std::random_device{}() ^ (static_cast<std::uint64_t>(::getpid()) << 32)};
  static constexpr char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string s;
  auto x = rng() ^ counter.fetch_add(1);
  for (int i = 0; i < 8; ++i) {
    s += digits[x % 36];
    x /= 36;
  }
  return s;
}

}  // namespace

namespace {

constexpr std::size_t kSuffixLength = 8;

// "<name>.tmp-" and exactly the characters random_suffix() makes.
bool is_temporary_of(std::string_view entry, std::string_view prefix) {
  if (entry.size() != prefix.size() + kSuffixLength || !entry.starts_with(prefix)) return false;
  for (char c : entry.substr(prefix.size()))
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

}  // namespace

void remove_stale_temporaries(const fs::path& path) {
  const fs::path dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  const std::string prefix = path.filename().string() + ".tmp-";
  const Fd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return;
  std::vector<std::string> names;
  {
    const int listing = ::dup(folder.get());
    if (listing < 0) return;
    DIR* d = ::fdopendir(listing);
    if (d == nullptr) {
      ::close(listing);
      return;
    }
    while (const dirent* e = ::readdir(d))
      if (is_temporary_of(e->d_name, prefix)) names.emplace_back(e->d_name);
    ::closedir(d);
  }
  for (const std::string& name : names) {
    const Fd file(::openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid()) continue;
    // A writer holds its temporary file locked from creation to rename: a file we can lock
    // belongs to a writer that died.
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) continue;
    struct stat opened {};
    struct stat named {};
    if (::fstat(file.get(), &opened) != 0 ||
        ::fstatat(folder.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0)
      continue;
    if (!S_ISREG(opened.st_mode) || opened.st_uid != ::geteuid() || opened.st_dev != named.st_dev ||
        opened.st_ino != named.st_ino)
      continue;
    // Still locked: a writer that has just made it waits for the lock, then sees it gone.
    ::unlinkat(folder.get(), name.c_str(), 0);
  }
}

Result<ReplacementFile> ReplacementFile::create(const fs::path& path, mode_t mode) {
  // Temporary files of writers killed in the middle of a save would pile up for good.
  remove_stale_temporaries(path);
  const fs::path dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  const std::string base = path.filename().string() + ".tmp-";
  fs::path tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    tmp = dir / (base + random_suffix());
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) return Error{os_error_text(errno)};
    if (fd < 0) continue;
    // Locked until it is renamed, so that no one takes it for a dead writer's leftover. A
    // cleaner that found it between its creation and this lock has removed it: start anew.
    struct stat st {};
    if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &st) != 0 || st.st_nlink == 0) {
      ::close(fd);
      fd = -1;
    }
  }
  if (fd < 0) return Error{os_error_text(EEXIST)};
  ReplacementFile file;
  file.path_ = path;
  file.tmp_ = std::move(tmp);
  file.fd_ = fd;
  return file;
}

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : path_(std::move(other.path_)), tmp_(std::move(other.tmp_)), fd_(std::exchange(other.fd_, -1)) {}

ReplacementFile::~ReplacementFile() {
  if (fd_ < 0) return;
  ::unlink(tmp_.c_str());
  ::close(fd_);
}

Status ReplacementFile::write(std::string_view bytes) {
  if (fd_ < 0) return Error{os_error_text(EBADF)};
  return write_all(fd_, bytes);
}

Status ReplacementFile::commit() {
  if (fd_ < 0) return Error{os_error_text(EBADF)};
  // On disk before the rename: a crash right after must not leave an empty file behind
  // the new name.
  if (::fsync(fd_) != 0) return Error{os_error_text(errno)};
  // Renamed while still locked (the lock goes with the descriptor).
  if (::rename(tmp_.c_str(), path_.c_str()) != 0) return Error{os_error_text(errno)};
  ::close(std::exchange(fd_, -1));
  // The rename itself is durable only once the folder is flushed; failing that is not a
  // failed write.
  const fs::path dir = path_.parent_path().empty() ? fs::path(".") : path_.parent_path();
  if (int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

Status write_file_atomic(const fs::path& path, std::string_view bytes, mode_t mode) {
  auto file = ReplacementFile::create(path, mode);
  if (!file) return std::move(file).take_error();
  if (auto written = file->write(bytes); !written) return written;
  return file->commit();
}

Status keep_aside(const fs::path& path) {
  fs::path bad = path;
  bad += ".bad";
  if (::rename(path.c_str(), bad.c_str()) != 0) return Error{os_error_text(errno)};
  return {};
}

}  // namespace quellmark
