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

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/files.hpp"
#include "base/json_nesting.hpp"
#include "base/json_values.hpp"

namespace quellmark {

namespace fs = std::filesystem;
using nlohmann::json;
using Steady = std::chrono::steady_clock;

namespace {

// The time a launch has to hand over its whole message, and each step of the handing over.
constexpr int kIoTimeoutMs = kSecondLaunchMessageTimeMs;

constexpr const char* kSocketName = "instance.sock";

// The instance's answers to a launch: kReceived once its message is in, then, once the launch
// is settled, one of: kTaken, acted on; kRefused, its start-up failed, followed by the reason
// and the end; kEnded, the process ends before it acted on it (its end without a word after
// kReceived says the same). An earlier version answered kEarlierTaken and closed, once it had
// read the message, which it acted on afterwards; the one after it began with kEarlierTaken
// and went on with kTaken or kRefused.
constexpr char kReceived = '3';
constexpr char kTaken = '2';
constexpr char kRefused = '0';
constexpr char kEnded = '4';
constexpr char kEarlierTaken = '1';
constexpr std::size_t kReasonCap = 4096;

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

// True when the process at the other end of the connected socket `fd` runs as this user.
bool same_user_peer(int fd) {
  ucred peer{};
  socklen_t len = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && peer.uid == ::getuid();
}

// The folder exists, is a folder of this user (no link) and has mode 0700: made so when
// new, set back to 0700 when its mode is looser (a copy made under a umask of 022). Any other
// folder is refused with the reason: a lock and socket that others could replace would let
// two instances run on one data folder.
std::string prepare_dir(const fs::path& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) {
    if (errno != ENOENT) return "cannot read " + dir.string() + ": " + os_error_text(errno);
    // The folder above is normally the data folder, made here on a first launch: it holds
    // the user's records and is owner-only like the data folder everywhere else.
    if (auto made = create_dirs(dir.parent_path(), 0700); !made) return made.error();
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
      return "cannot create " + dir.string() + ": " + os_error_text(errno);
    }
    if (::lstat(dir.c_str(), &st) != 0) return "cannot read " + dir.string() + ": " + os_error_text(errno);
  }
  if (S_ISLNK(st.st_mode)) return dir.string() + " is a link, not a folder";
  if (!S_ISDIR(st.st_mode)) return dir.string() + " is not a folder";
  if (st.st_uid != ::getuid()) return dir.string() + " belongs to another user";
  if ((st.st_mode & 07777) == 0700) return {};
  // Set back through the folder itself, so that what is tightened is what was looked at.
  const Fd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.valid()) return "cannot open " + dir.string() + ": " + os_error_text(errno);
  struct stat opened {};
  if (::fstat(folder.get(), &opened) != 0) return "cannot read " + dir.string() + ": " + os_error_text(errno);
  if (opened.st_dev != st.st_dev || opened.st_ino != st.st_ino || opened.st_uid != ::getuid())
    return dir.string() + " changed while it was looked at";
  if (::fchmod(folder.get(), 0700) != 0)
    return "cannot make " + dir.string() + " private: " + os_error_text(errno);
  return {};
}

// Reads one byte, waiting as long as it takes; false at the end or on failure.
bool read_byte_waiting(int fd, char& byte) {
  for (;;) {
    const ssize_t n = ::recv(fd, &byte, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    return n == 1;
  }
}

// What the instance answered a launch whose message it was sent (or sent in part: an instance
// that will not act on it answers without reading it), into `result`.
void answer_of(int fd, SingleInstance::Acquired& result) {
  char answer = 0;
  if (!read_all(fd, &answer, 1)) {
    result.error = "the running instance did not answer";
    return;
  }
  // The launch waits as long as it takes: for a start-up (a slow display), and for the
  // launches before it to be acted on.
  if (answer == kEarlierTaken) {
    if (!read_byte_waiting(fd, answer)) answer = kTaken;  // and closed: as the earlier version meant
  } else if (answer == kReceived) {
    if (!read_byte_waiting(fd, answer)) answer = kEnded;
  }
  if (answer == kTaken) {
    result.outcome = SingleInstance::Outcome::Forwarded;
  } else if (answer == kEnded) {
    result.it_ended = true;
    result.error = "the running instance ended before it acted on this launch";
  } else if (answer == kRefused) {
    result.its_start_failed = true;
    char c = 0;
    while (result.error.size() < kReasonCap && read_all(fd, &c, 1)) result.error.push_back(c);
    if (result.error.empty()) result.error = "its start-up failed";
  } else {
    result.error = "the running instance did not answer";
  }
}

// Sends `mine` to the listener at `path` and waits until the instance has acted on it (or
// tells why not), into `result`.
void forward(const fs::path& path, const SecondLaunch& mine, SingleInstance::Acquired& result) {
  json message = {{"args", mine.args}, {"cwd", mine.cwd}};
  std::string body = safe_dump(message);
  if (body.size() > kSecondLaunchMessageCap) {
    result.error = "the arguments are too long to hand over";
    return;
  }
  SocketAddress address;
  if (std::string problem = socket_address(path, address); !problem.empty()) {
    result.error = problem;
    return;
  }
  // The running instance may still be between taking the lock and listening.
  auto deadline = Steady::now() + std::chrono::seconds(2);
  for (;;) {
    Fd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket.valid()) {
      result.error = "cannot make a socket: " + os_error_text(errno);
      return;
    }
    const int fd = socket.get();
    if (::connect(fd, address.get(), sizeof address.addr) == 0) {
      // The arguments go only to an instance of this user.
      if (!same_user_peer(fd)) {
        result.error = "the instance socket belongs to another user";
        return;
      }
      std::uint32_t n = htonl(static_cast<std::uint32_t>(body.size()));
      // Sent whole or not, the answer tells: an instance that will not act on it answers
      // without reading.
      if (write_all(fd, &n, sizeof n)) write_all(fd, body.data(), body.size());
      answer_of(fd, result);
      return;
    }
    const int err = errno;
    socket.reset();
    if (Steady::now() >= deadline) {
      result.error = "cannot reach the running instance: " + os_error_text(err);
      return;
    }
    ::usleep(50 * 1000);
  }
}

}  // namespace

bool fits_socket_address(const fs::path& path) {
  return path.native().size() < sizeof(sockaddr_un{}.sun_path);
}

std::string socket_address(const fs::path& path, SocketAddress& out) {
  std::string name = path.native();
  if (!fits_socket_address(path)) {
    out.folder = Fd(::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!out.folder.valid())
      return "cannot open " + path.parent_path().string() + ": " + os_error_text(errno);
    name = "/proc/self/fd/" + std::to_string(out.folder.get()) + "/" + path.filename().string();
  }
  out.addr.sun_family = AF_UNIX;
  std::strncpy(out.addr.sun_path, name.c_str(), sizeof out.addr.sun_path - 1);
  return {};
}

fs::path instance_dir(const fs::path& data_dir_as_given) {
  // The folder itself, however its path is spelled (through a link, with "//" or "/./"): the
  // part that exists resolved, the rest (a first launch makes it) only tidied, as it holds no
  // link yet.
  std::error_code ec;
  fs::path data_dir = fs::weakly_canonical(data_dir_as_given, ec);
  if (ec) data_dir = fs::absolute(data_dir_as_given, ec).lexically_normal();
  if (data_dir.has_relative_path() && !data_dir.has_filename()) data_dir = data_dir.parent_path();
  return data_dir / "instance";
}

SingleInstance::Acquired SingleInstance::acquire(const fs::path& data_dir, const SecondLaunch& mine,
                                                 std::function<bool(SecondLaunch)> on_second) {
  Acquired result;
  const fs::path dir = instance_dir(data_dir);
  if (std::string problem = prepare_dir(dir); !problem.empty()) {
    result.error = problem;
    return result;
  }
  const fs::path lock_path = dir / "instance.lock";
  const fs::path socket_path = dir / kSocketName;
  Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock.valid()) {
    result.error = "cannot open " + lock_path.string() + ": " + os_error_text(errno);
    return result;
  }
  // A folder that was open to others may hold their lock file: whoever holds its lock would
  // be taken for the running instance.
  struct stat lock_st {};
  if (::fstat(lock.get(), &lock_st) != 0 || !S_ISREG(lock_st.st_mode) || lock_st.st_uid != ::getuid()) {
    result.error = lock_path.string() + " is not a file of this user";
    return result;
  }
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    lock.reset();
    if (err != EWOULDBLOCK) {
      result.error = "cannot lock " + lock_path.string() + ": " + os_error_text(err);
      return result;
    }
    result.another_instance = true;
    forward(socket_path, mine, result);
    return result;
  }

  std::unique_ptr<SingleInstance> instance(new SingleInstance());
  instance->lock_fd_ = std::move(lock);
  instance->socket_path_ = socket_path;
  instance->on_second_ = std::move(on_second);
  ::unlink(socket_path.c_str());  // left behind by an instance that ended without cleaning up
  // Not blocking: at the end the listener takes every pending connection at once.
  Fd listening(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  const int fd = listening.get();
  SocketAddress address;
  std::string problem = socket_address(socket_path, address);
  if (problem.empty() &&
      (fd < 0 || ::bind(fd, address.get(), sizeof address.addr) != 0 || ::listen(fd, 8) != 0)) {
    problem = "cannot listen on " + socket_path.string() + ": " + os_error_text(errno);
  }
  if (!problem.empty()) {
    result.error = problem;
    return result;  // the socket closes first, then the instance's destructor releases the lock
  }
  ::chmod(socket_path.c_str(), 0600);
  instance->listen_fd_ = std::move(listening);
  instance->stop_fd_ = Fd(::eventfd(0, EFD_CLOEXEC));
  instance->wake_fd_ = Fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  instance->deliverer_ = std::thread([raw = instance.get()] { raw->deliver_loop(); });
  instance->listener_ = std::thread([raw = instance.get()] { raw->listen_loop(); });
  result.outcome = Outcome::Primary;
  result.instance = std::move(instance);
  return result;
}

SingleInstance::~SingleInstance() {
  // As on the way out: the launches waiting are told, the one being acted on finishes.
  ending();
  if (stop_fd_.valid()) {
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(stop_fd_.get(), &one, sizeof one);
  }
  if (listener_.joinable()) listener_.join();
  {
    std::lock_guard lock(waiting_mutex_);
    stopping_ = true;
  }
  waiting_cv_.notify_all();
  if (deliverer_.joinable()) deliverer_.join();
  // The socket goes before the lock is released, so that the next instance finds neither.
  remove_socket();
  listen_fd_.reset();
  stop_fd_.reset();
  lock_fd_.reset();
}

void SingleInstance::remove_socket() {
  std::lock_guard lock(socket_mutex_);
  if (socket_removed_ || !listen_fd_.valid()) return;  // not ours before it listened
  socket_removed_ = true;
  ::unlink(socket_path_.c_str());
}

namespace {

void answer(int fd, char byte) {
  [[maybe_unused]] auto n = ::send(fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
}

// The answer of an instance that will not act on a launch, whether its message was read or
// not: the reason its start-up failed, or that it ends. The launch reads what was sent before
// it sees the connection closed.
void answer_not_acted_on(int fd, bool start_failed, const std::string& why) {
  const std::string text = start_failed ? kRefused + why.substr(0, kReasonCap) : std::string(1, kEnded);
  [[maybe_unused]] auto n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

}  // namespace

void SingleInstance::started() {
  {
    std::lock_guard lock(waiting_mutex_);
    if (phase_ != Phase::Starting) return;
    phase_ = Phase::Started;
  }
  waiting_cv_.notify_all();
}

void SingleInstance::failed_to_start(const std::string& why) {
  end_waiting_launches(Phase::Failed, why);
}

void SingleInstance::ending() {
  end_waiting_launches(Phase::Ending, {});
}

// The process ends, its launches not acted on: `phase` is Failed (the start-up failed, for
// `why`) or Ending. Either comes once; a failed start-up is its end.
void SingleInstance::end_waiting_launches(Phase phase, const std::string& why) {
  std::deque<Received> waiting;
  {
    std::lock_guard lock(waiting_mutex_);
    const bool over = phase_ == Phase::Failed || phase_ == Phase::Ending;
    if (over || (phase == Phase::Failed && phase_ != Phase::Starting)) return;
    phase_ = phase;
    failure_ = why;
    waiting.swap(waiting_);
  }
  for (const Received& r : waiting) answer_not_acted_on(r.fd.get(), phase == Phase::Failed, why);
  waiting.clear();
  // The connections whose messages have not been read yet, or that wait to be accepted, are
  // the listener's: it answers them, and any that come until the process has ended.
  if (listener_.joinable()) {
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_fd_.get(), &one, sizeof one);
    std::unique_lock lock(waiting_mutex_);
    waiting_cv_.wait_for(lock, std::chrono::milliseconds(kIoTimeoutMs), [this] { return answered_pending_; });
  }
  remove_socket();
}

// A connection of a later launch whose message is still arriving. Every connection gets the
// same time for its whole message, counted from its acceptance: a slow or silent one is
// dropped then, and meanwhile the others are served as their bytes come.
struct detail::LaunchConnection {
  Fd fd;
  Steady::time_point deadline;
  std::string bytes;  // the 4-byte length, then the body as far as it came
};

namespace {

using Incoming = detail::LaunchConnection;

// More waiting connections than this are the work of something other than launches: the
// oldest goes.
constexpr std::size_t kMaxIncoming = 32;

// The launch a complete message describes, or none when it is malformed.
std::optional<SecondLaunch> launch_of(std::string_view body) {
  json message = parse_outside_json(body);
  if (!message.is_object() || !message.contains("args") || !message["args"].is_array() ||
      !message.contains("cwd") || !message["cwd"].is_string()) {
    return std::nullopt;
  }
  SecondLaunch l;
  l.cwd = message["cwd"].get<std::string>();
  for (const json& a : message["args"]) {
    if (!a.is_string()) return std::nullopt;
    l.args.push_back(a.get<std::string>());
  }
  return l;
}

// Reads what has arrived. Done: the message is whole (`launch` set when it is well formed);
// Waiting: more is to come; Dropped: the peer closed early, failed or claims too much.
enum class Progress { Waiting, Done, Dropped };

Progress receive(Incoming& in, std::optional<SecondLaunch>& launch) {
  for (;;) {
    std::size_t want = 4;
    if (in.bytes.size() >= 4) {
      std::uint32_t size = 0;
      std::memcpy(&size, in.bytes.data(), 4);
      size = ntohl(size);
      if (size > kSecondLaunchMessageCap) return Progress::Dropped;
      want = 4 + size;
    }
    if (in.bytes.size() == want && want > 4) {
      launch = launch_of(std::string_view(in.bytes).substr(4));
      return Progress::Done;
    }
    if (in.bytes.size() == want) {  // an empty body
      launch.reset();
      return Progress::Done;
    }
    char buf[8192];
    const std::size_t room = std::min(sizeof buf, want - in.bytes.size());
    const ssize_t n = ::recv(in.fd.get(), buf, room, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Progress::Waiting;
    if (n <= 0) return Progress::Dropped;
    in.bytes.append(buf, static_cast<std::size_t>(n));
  }
}

void drop_expired(std::vector<Incoming>& incoming, Steady::time_point now) {
  std::erase_if(incoming, [now](const Incoming& in) { return in.deadline <= now; });
}

// Until the nearest deadline of a waiting connection (at most the step time); forever when
// none waits.
int poll_timeout_ms(const std::vector<Incoming>& incoming, Steady::time_point now) {
  int timeout_ms = -1;
  for (const Incoming& in : incoming) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(in.deadline - now).count();
    const int ms = static_cast<int>(std::clamp<long long>(left, 0, kIoTimeoutMs));
    timeout_ms = timeout_ms < 0 ? ms : std::min(timeout_ms, ms);
  }
  return timeout_ms;
}

}  // namespace

// Reads every waiting connection that `fds` (from `first` on, in `incoming`'s order) found
// ready; a finished one leaves `incoming`, with its launch when well formed (else it is
// closed). They are visited from the last, so that taking one out keeps the indices of those
// still to visit; the launches come in that order.
std::vector<SingleInstance::Received> SingleInstance::read_waiting(std::vector<Incoming>& incoming,
                                                                   const std::vector<pollfd>& fds,
                                                                   std::size_t first) {
  std::vector<Received> launches;
  for (std::size_t k = fds.size(); k-- > first;) {
    if (!fds[k].revents) continue;
    const std::size_t i = k - first;
    std::optional<SecondLaunch> launch;
    const Progress p = receive(incoming[i], launch);
    if (p == Progress::Waiting) continue;
    if (p == Progress::Done && launch)
      launches.push_back(Received{std::move(incoming[i].fd), std::move(*launch)});
    incoming.erase(incoming.begin() + static_cast<std::ptrdiff_t>(i));
  }
  return launches;
}

namespace {

// Takes a new connection of this user into the waiting ones; others are closed at once.
// False when none was waiting to be accepted.
bool accept_connection(int listen_fd, std::vector<Incoming>& incoming) {
  Fd fd(::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
  if (!fd.valid()) return errno == EINTR || errno == ECONNABORTED;
  if (!same_user_peer(fd.get())) return true;
  if (incoming.size() >= kMaxIncoming) incoming.erase(incoming.begin());
  incoming.push_back(Incoming{std::move(fd), Steady::now() + std::chrono::milliseconds(kIoTimeoutMs), {}});
  return true;
}

}  // namespace

// Each launch is told its message arrived and waits to be acted on, its connection held until
// then; at the end it is told that it will not be. Launches go to the deliverer in their
// connections' order (`read_waiting` found them last first).
void SingleInstance::hand_on(std::vector<Received> launches) {
  if (launches.empty()) return;
  std::vector<Fd> not_acted_on;
  bool start_failed = false;
  std::string why;
  {
    std::lock_guard lock(waiting_mutex_);
    for (auto it = launches.rbegin(); it != launches.rend(); ++it) {
      if (phase_ == Phase::Failed || phase_ == Phase::Ending) {
        not_acted_on.push_back(std::move(it->fd));
        continue;
      }
      answer(it->fd.get(), kReceived);
      waiting_.push_back(std::move(*it));
    }
    start_failed = phase_ == Phase::Failed;
    why = failure_;
  }
  for (const Fd& fd : not_acted_on) answer_not_acted_on(fd.get(), start_failed, why);
  waiting_cv_.notify_all();
}

void SingleInstance::deliver_loop() {
  for (;;) {
    Received next;
    {
      std::unique_lock lock(waiting_mutex_);
      // Nothing is acted on before the start-up is over.
      waiting_cv_.wait(lock, [this] { return stopping_ || (phase_ == Phase::Started && !waiting_.empty()); });
      if (stopping_) return;
      next = std::move(waiting_.front());
      waiting_.pop_front();
      delivering_ = true;
    }
    bool acted = true;
    try {
      if (on_second_) acted = on_second_(std::move(next.launch));
    } catch (...) {
    }
    // Acted on, even when the end has come meanwhile: the launch ends with success. Not acted
    // on only when the callback says the way out kept it from doing what the launch asked.
    if (acted) {
      answer(next.fd.get(), kTaken);
    } else {
      answer_not_acted_on(next.fd.get(), false, {});
    }
    next.fd.reset();
    {
      std::lock_guard lock(waiting_mutex_);
      delivering_ = false;
    }
    waiting_cv_.notify_all();
  }
}

void SingleInstance::await_answers() {
  std::unique_lock lock(waiting_mutex_);
  waiting_cv_.wait(lock, [this] { return !delivering_; });
}

void SingleInstance::listen_loop() {
  std::vector<Incoming> incoming;
  for (;;) {
    answer_all_at_the_end(incoming);
    // Connections out of time go first.
    const auto now = Steady::now();
    drop_expired(incoming, now);
    std::vector<pollfd> fds{
        {listen_fd_.get(), POLLIN, 0}, {stop_fd_.get(), POLLIN, 0}, {wake_fd_.get(), POLLIN, 0}};
    for (const Incoming& in : incoming) fds.push_back({in.fd.get(), POLLIN, 0});
    const int r = ::poll(fds.data(), fds.size(), poll_timeout_ms(incoming, now));
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents) break;
    if (fds[2].revents) {
      std::uint64_t count = 0;
      [[maybe_unused]] auto n = ::read(wake_fd_.get(), &count, sizeof count);
    }
    // Bytes of the waiting connections before new ones shift the indices.
    std::vector<Received> launches = read_waiting(incoming, fds, 3);
    if (fds[0].revents & POLLIN) accept_connection(listen_fd_.get(), incoming);
    hand_on(std::move(launches));
  }
}

// Once the start-up has failed, or the process ends, every connection is told at once that it
// will not be acted on, without its message being waited for: those pending, and those still
// to be accepted.
void SingleInstance::answer_all_at_the_end(std::vector<Incoming>& incoming) {
  bool start_failed = false;
  std::string why;
  {
    std::lock_guard lock(waiting_mutex_);
    if (phase_ != Phase::Failed && phase_ != Phase::Ending) return;
    start_failed = phase_ == Phase::Failed;
    why = failure_;
  }
  while (accept_connection(listen_fd_.get(), incoming)) {
  }
  for (const Incoming& in : incoming) answer_not_acted_on(in.fd.get(), start_failed, why);
  incoming.clear();
  {
    std::lock_guard lock(waiting_mutex_);
    answered_pending_ = true;
  }
  waiting_cv_.notify_all();
}

}  // namespace quellmark
