#include "webview/single_instance.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include <nlohmann/json.hpp>

#include "base/files.hpp"

namespace quellmark {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr int kIoTimeoutMs = 2000;

bool fits_socket_address(const fs::path& path) {
  return path.native().size() < sizeof(sockaddr_un{}.sun_path);
}

// Waits for `fd` to become ready for `events`; false on timeout or error.
bool wait_fd(int fd, short events, int timeout_ms) {
  pollfd p{fd, events, 0};
  for (;;) {
    int r = ::poll(&p, 1, timeout_ms);
    if (r < 0 && errno == EINTR) continue;
    return r > 0 && (p.revents & events);
  }
}

bool write_all(int fd, const void* data, std::size_t size) {
  auto* p = static_cast<const char*>(data);
  while (size > 0) {
    if (!wait_fd(fd, POLLOUT, kIoTimeoutMs)) return false;
    ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool read_all(int fd, void* data, std::size_t size) {
  auto* p = static_cast<char*>(data);
  while (size > 0) {
    if (!wait_fd(fd, POLLIN, kIoTimeoutMs)) return false;
    ssize_t n = ::recv(fd, p, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

sockaddr_un socket_address(const fs::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  return addr;
}

// The folder exists, is no symlink, belongs to this user and has mode 0700 (made so when new).
std::string prepare_dir(const fs::path& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) {
    if (errno != ENOENT) return "cannot read " + dir.string() + ": " + os_error_text(errno);
    if (auto made = create_dirs(dir.parent_path()); !made) return made.error();
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
      return "cannot create " + dir.string() + ": " + os_error_text(errno);
    }
    if (::lstat(dir.c_str(), &st) != 0) return "cannot read " + dir.string() + ": " + os_error_text(errno);
  }
  if (!S_ISDIR(st.st_mode)) return dir.string() + " is not a folder";
  if (st.st_uid != ::getuid()) return dir.string() + " belongs to another user";
  if ((st.st_mode & 0777) != 0700) return dir.string() + " is open to other users";
  return {};
}

// Sends `mine` to the listener at `path` and waits for its acknowledgement.
std::string forward(const fs::path& path, const SecondLaunch& mine) {
  json message = {{"args", mine.args}, {"cwd", mine.cwd}};
  std::string body = message.dump(-1, ' ', false, json::error_handler_t::replace);
  if (body.size() > kSecondLaunchMessageCap) return "the arguments are too long to hand over";
  sockaddr_un addr = socket_address(path);
  // The running instance may still be between taking the lock and listening.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (;;) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return "cannot make a socket: " + os_error_text(errno);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      std::uint32_t n = htonl(static_cast<std::uint32_t>(body.size()));
      char ack = 0;
      bool ok =
          write_all(fd, &n, sizeof n) && write_all(fd, body.data(), body.size()) && read_all(fd, &ack, 1);
      ::close(fd);
      if (ok && ack == '1') return {};
      return "the running instance did not answer";
    }
    int err = errno;
    ::close(fd);
    if (std::chrono::steady_clock::now() >= deadline) {
      return "cannot reach the running instance: " + os_error_text(err);
    }
    ::usleep(50 * 1000);
  }
}

}  // namespace

fs::path instance_dir(const fs::path& data_dir) {
  fs::path dir = data_dir / "instance";
  if (fits_socket_address(dir / "instance.sock")) return dir;
  // A very long home folder: a short per-user folder named after the data folder instead.
  std::uint64_t hash = 1469598103934665603ull;
  for (unsigned char c : data_dir.native()) hash = (hash ^ c) * 1099511628211ull;
  char name[64];
  std::snprintf(name, sizeof name, "quellmark-%u-%016llx", static_cast<unsigned>(::getuid()),
                static_cast<unsigned long long>(hash));
  return fs::temp_directory_path() / name;
}

SingleInstance::Acquired SingleInstance::acquire(const fs::path& dir, const SecondLaunch& mine,
                                                 std::function<void(SecondLaunch)> on_second) {
  Acquired result;
  if (std::string problem = prepare_dir(dir); !problem.empty()) {
    result.error = problem;
    return result;
  }
  fs::path lock_path = dir / "instance.lock";
  fs::path socket_path = dir / "instance.sock";
  if (!fits_socket_address(socket_path)) {
    result.error = "the instance folder's path is too long";
    return result;
  }
  int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0) {
    result.error = "cannot open " + lock_path.string() + ": " + os_error_text(errno);
    return result;
  }
  if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(lock_fd);
    if (errno != EWOULDBLOCK) {
      result.error = "cannot lock " + lock_path.string() + ": " + os_error_text(errno);
      return result;
    }
    result.another_instance = true;
    result.error = forward(socket_path, mine);
    result.outcome = result.error.empty() ? Outcome::Forwarded : Outcome::Failed;
    return result;
  }

  std::unique_ptr<SingleInstance> instance(new SingleInstance());
  instance->lock_fd_ = lock_fd;
  instance->socket_path_ = socket_path;
  instance->on_second_ = std::move(on_second);
  ::unlink(socket_path.c_str());  // left behind by an instance that ended without cleaning up
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr = socket_address(socket_path);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
    result.error = "cannot listen on " + socket_path.string() + ": " + os_error_text(errno);
    if (fd >= 0) ::close(fd);
    return result;  // the instance's destructor releases the lock
  }
  ::chmod(socket_path.c_str(), 0600);
  instance->listen_fd_ = fd;
  instance->stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
  instance->listener_ = std::thread([raw = instance.get()] { raw->listen_loop(); });
  result.outcome = Outcome::Primary;
  result.instance = std::move(instance);
  return result;
}

SingleInstance::~SingleInstance() {
  if (stop_fd_ >= 0) {
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(stop_fd_, &one, sizeof one);
  }
  if (listener_.joinable()) listener_.join();
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    ::unlink(socket_path_.c_str());
  }
  if (stop_fd_ >= 0) ::close(stop_fd_);
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

void SingleInstance::listen_loop() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    int r = ::poll(fds, 2, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ucred peer{};
    socklen_t len = sizeof peer;
    std::uint32_t size = 0;
    std::optional<SecondLaunch> launch;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && peer.uid == ::getuid() &&
        read_all(fd, &size, sizeof size) && ntohl(size) <= kSecondLaunchMessageCap) {
      std::string body(ntohl(size), '\0');
      if (read_all(fd, body.data(), body.size())) {
        json message = json::parse(body, nullptr, false);
        if (message.is_object() && message.contains("args") && message["args"].is_array() &&
            message.contains("cwd") && message["cwd"].is_string()) {
          SecondLaunch l;
          l.cwd = message["cwd"].get<std::string>();
          bool all_text = true;
          for (const json& a : message["args"]) {
            if (!a.is_string()) all_text = false;
            if (all_text) l.args.push_back(a.get<std::string>());
          }
          if (all_text) launch = std::move(l);
        }
      }
    }
    if (launch) {
      char ack = '1';
      write_all(fd, &ack, 1);
    }
    ::close(fd);
    if (launch && on_second_) {
      try {
        on_second_(std::move(*launch));
      } catch (...) {
      }
    }
  }
}

}  // namespace quellmark
