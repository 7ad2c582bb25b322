#include "base/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <random>
#include <system_error>

#include "base/text.hpp"

namespace quellmark {

namespace fs = std::filesystem;

std::string os_error_text(int err) {
  return std::system_category().message(err) + " (os error " + std::to_string(err) + ")";
}

fs::path data_dir() {
  const char* home = std::getenv("HOME");
  if (home && *home) return fs::path(home) / "Library" / "Application Support" / "Quellmark";
  std::error_code ec;
  fs::path tmp = fs::temp_directory_path(ec);
  if (ec || tmp.empty()) tmp = "/tmp";
  return tmp / "Quellmark";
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

// A file descriptor closed when it goes out of scope.
struct Fd {
  explicit Fd(int fd) : fd(fd) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int fd;
};

}  // namespace

Result<std::string> read_file(const fs::path& path, FileId* id) {
  const Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.fd < 0) return Error{os_error_text(errno)};
  std::string bytes;
  struct stat st {};
  if (::fstat(file.fd, &st) == 0) {
    if (id) *id = FileId{st.st_dev, st.st_ino};
    if (st.st_size > 0) bytes.reserve(static_cast<std::size_t>(st.st_size));
  }
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(file.fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error{os_error_text(errno)};
    }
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
  const Fd file(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
  if (file.fd < 0) return false;
  ssize_t n;
  do {
    n = ::write(file.fd, line.data(), line.size());
  } while (n < 0 && errno == EINTR);
  return n >= 0 && static_cast<std::size_t>(n) == line.size();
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

Status write_file_atomic(const fs::path& path, std::string_view bytes, mode_t mode) {
  const fs::path dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  const std::string base = path.filename().string() + ".tmp-";
  fs::path tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    tmp = dir / (base + random_suffix());
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) return Error{os_error_text(errno)};
  }
  if (fd < 0) return Error{os_error_text(EEXIST)};

  auto fail = [&](int err) -> Status {
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    return Error{os_error_text(err)};
  };
  if (auto s = write_all(fd, bytes); !s) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return s;
  }
  // On disk before the rename: a crash right after must not leave an empty file behind
  // the new name.
  if (::fsync(fd) != 0) return fail(errno);
  const int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return fail(errno);
  if (::rename(tmp.c_str(), path.c_str()) != 0) return fail(errno);
  // The rename itself is durable only once the folder is flushed; failing that is not a
  // failed write.
  if (int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

Status keep_aside(const fs::path& path) {
  fs::path bad = path;
  bad += ".bad";
  if (::rename(path.c_str(), bad.c_str()) != 0) return Error{os_error_text(errno)};
  return {};
}

}  // namespace quellmark
