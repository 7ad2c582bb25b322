// What a later launch is told by the instance it hands over to: that its command was acted
// on only once it was, that the instance ended first, what an instance of an earlier version
// meant by its answer; and that nothing of another user's is acted on, nor anything handed to
// another user.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "webview/instance_fixture.hpp"
#include "webview/single_instance.hpp"

namespace quellmark {
namespace {

using namespace instance_test;
using namespace std::chrono_literals;

SecondLaunch start_of(int i) {
  return SecondLaunch{{"quellmark", "--start", "P" + std::to_string(i), "building"}, "/"};
}

// Launches end with success only once their command has been acted on: while one is being
// acted on, those behind it wait. When the instance ends first, on its way out (`ending`, as
// the program's exit does) or let go of, the one being acted on still ends with success once
// done, and every other one fails, told that the instance ended; none is acted on afterwards.
TEST(SingleInstanceHandOver, ALaunchEndsWithSuccessOnlyOnceActedOn) {
  for (const bool way_out : {true, false}) {
    SCOPED_TRACE(way_out ? "the way out" : "the instance let go of");
    TempDir data;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> acted;
    bool release = false;
    auto first = SingleInstance::acquire(data.path, {{"quellmark"}, "/"}, [&](SecondLaunch l) {
      std::unique_lock lock(mutex);
      acted.push_back(l.args[2]);
      changed.notify_all();
      // The first takes long to act on.
      if (acted.size() == 1) changed.wait(lock, [&] { return release; });
    });
    ASSERT_EQ(first.outcome, SingleInstance::Outcome::Primary) << first.error;
    first.instance->started();
    const fs::path sock = socket_of(data.path);

    constexpr int kLaunches = 12;
    std::vector<SingleInstance::Acquired> got(kLaunches);
    std::atomic<int> ended{0};
    std::vector<std::thread> launches;
    for (int i = 0; i < kLaunches; ++i) {
      launches.emplace_back([&, i] {
        got[i] = SingleInstance::acquire(data.path, start_of(i), [](SecondLaunch) { ADD_FAILURE(); });
        ++ended;
      });
    }
    {
      std::unique_lock lock(mutex);
      ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return !acted.empty(); }));
    }
    ASSERT_TRUE(await_connections(sock, kLaunches));
    EXPECT_EQ(ended, 0) << "none ends while the first is being acted on";

    // The one being acted on is let go once the others have their answer.
    std::thread releaser([&] {
      for (int i = 0; i < 1000 && ended < kLaunches - 1; ++i) std::this_thread::sleep_for(10ms);
      std::lock_guard lock(mutex);
      release = true;
      changed.notify_all();
    });
    if (way_out) {
      first.instance->ending();
    } else {
      first.instance.reset();
    }
    releaser.join();
    for (std::thread& t : launches) t.join();
    first.instance.reset();

    int forwarded = 0;
    for (int i = 0; i < kLaunches; ++i) {
      const std::string name = "P" + std::to_string(i);
      const auto times = std::count(acted.begin(), acted.end(), name);
      if (got[i].outcome == SingleInstance::Outcome::Forwarded) {
        ++forwarded;
        EXPECT_EQ(times, 1) << name << " ended with success: acted on, once";
      } else {
        EXPECT_EQ(times, 0) << name;
        EXPECT_TRUE(got[i].another_instance && got[i].it_ended) << name << ": " << got[i].error;
      }
    }
    EXPECT_EQ(forwarded, 1) << "the one being acted on";
    EXPECT_EQ(acted.size(), 1u) << "none is acted on after the end";
  }
}

// A launch that the instance took but did not act on (on its way out, it started nothing that
// the launch asked for) fails, told so; one acted on ends with success, and so does one handed
// to a callback that reports nothing.
TEST(SingleInstanceHandOver, ALaunchTakenButNotActedOnIsToldSo) {
  TempDir data;
  auto first = SingleInstance::acquire(data.path, {{"quellmark"}, "/"},
                                       [](SecondLaunch l) { return l.args[2] != "P1"; });
  ASSERT_EQ(first.outcome, SingleInstance::Outcome::Primary) << first.error;
  first.instance->started();
  auto acted = SingleInstance::acquire(data.path, start_of(0), [](SecondLaunch) { ADD_FAILURE(); });
  EXPECT_EQ(acted.outcome, SingleInstance::Outcome::Forwarded) << acted.error;
  auto not_acted = SingleInstance::acquire(data.path, start_of(1), [](SecondLaunch) { ADD_FAILURE(); });
  EXPECT_EQ(not_acted.outcome, SingleInstance::Outcome::Failed);
  EXPECT_TRUE(not_acted.another_instance && not_acted.it_ended) << not_acted.error;
  EXPECT_FALSE(not_acted.its_start_failed);
  first.instance.reset();

  auto silent = SingleInstance::acquire(data.path, {{"quellmark"}, "/"}, [](SecondLaunch) {});
  ASSERT_EQ(silent.outcome, SingleInstance::Outcome::Primary) << silent.error;
  silent.instance->started();
  auto launch = SingleInstance::acquire(data.path, start_of(1), [](SecondLaunch) { ADD_FAILURE(); });
  EXPECT_EQ(launch.outcome, SingleInstance::Outcome::Forwarded) << launch.error;
}

// An instance as a launch meets it: it holds the lock of the data folder's instance and
// listens on its socket; to the one launch that comes, it answers `answer` once it has read
// the whole message, and closes.
class FakeInstance {
 public:
  FakeInstance(const fs::path& data, std::string answer) {
    const fs::path dir = instance_dir(data);
    fs::create_directories(dir);
    ::chmod(dir.c_str(), 0700);
    lock_ = ::open((dir / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_EQ(::flock(lock_, LOCK_EX | LOCK_NB), 0);
    listening_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, (dir / "instance.sock").c_str(), sizeof addr.sun_path - 1);
    EXPECT_EQ(::bind(listening_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(listening_, 4), 0);
    serving_ = std::thread([this, answer = std::move(answer)] {
      pollfd p{listening_, POLLIN, 0};
      if (::poll(&p, 1, 10000) != 1) return;
      const int fd = ::accept(listening_, nullptr, nullptr);
      std::uint32_t size = 0;
      if (::recv(fd, &size, 4, MSG_WAITALL) == 4) {
        message_.resize(ntohl(size));
        if (::recv(fd, message_.data(), message_.size(), MSG_WAITALL) !=
            static_cast<ssize_t>(message_.size()))
          message_.clear();
      }
      ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
      ::close(fd);
    });
  }
  ~FakeInstance() {
    served();
    ::close(listening_);
    ::close(lock_);
  }
  FakeInstance(const FakeInstance&) = delete;
  FakeInstance& operator=(const FakeInstance&) = delete;

  // The launch's message, once it has been answered.
  const std::string& served() {
    if (serving_.joinable()) serving_.join();
    return message_;
  }

 private:
  std::string message_;
  int lock_ = -1;
  int listening_ = -1;
  std::thread serving_;
};

// Each answer as the instance that gave it meant it: the earlier version's one byte and close
// (it acted on the launch afterwards), the answers of the version after it (which began with
// the same byte), and this version's end without acting on it, in words or by closing.
TEST(SingleInstanceHandOver, AnInstancesAnswerIsReadAsItMeantIt) {
  const std::string why =
      "The tray icon's folder could not be made in /tmp: Read-only file system (os error 30)";
  const struct {
    const char* what;
    std::string answer;
    SingleInstance::Outcome outcome;
    bool its_start_failed, it_ended;
  } cases[] = {
      {"the earlier version: taken, and closed",
       {kEarlierTaken},
       SingleInstance::Outcome::Forwarded,
       false,
       false},
      {"the version after it: arrived, then taken",
       {kEarlierTaken, kActedOn},
       SingleInstance::Outcome::Forwarded,
       false,
       false},
      {"the version after it: arrived, then its start-up failed", kEarlierTaken + (kRefused + why),
       SingleInstance::Outcome::Failed, true, false},
      {"this version: arrived, then acted on",
       {kReceived, kActedOn},
       SingleInstance::Outcome::Forwarded,
       false,
       false},
      {"this version: arrived, then it ended",
       {kReceived, kEnded},
       SingleInstance::Outcome::Failed,
       false,
       true},
      {"this version: arrived, then gone without a word",
       {kReceived},
       SingleInstance::Outcome::Failed,
       false,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir data;
    FakeInstance running(data.path, c.answer);
    const auto got = SingleInstance::acquire(data.path, {{"quellmark", "--end"}, "/home/me"},
                                             [](SecondLaunch) { ADD_FAILURE() << "a second instance"; });
    EXPECT_EQ(got.outcome, c.outcome) << got.error;
    EXPECT_TRUE(got.another_instance);
    EXPECT_EQ(got.its_start_failed, c.its_start_failed);
    EXPECT_EQ(got.it_ended, c.it_ended);
    if (c.its_start_failed) {
      EXPECT_EQ(got.error, why);
    }
    EXPECT_EQ(running.served(), R"({"args":["quellmark","--end"],"cwd":"/home/me"})");
  }
}

// The routes to an instance's socket: a data folder whose socket path fits a socket address,
// and a long one whose socket is bound and reached through its folder, opened.
const struct {
  const char* what;
  fs::path data;  // in a temporary folder
  bool too_long;
} kRoutes[] = {
    {"a socket path that fits an address", "Quellmark", false},
    {"a socket path too long for an address", fs::path(std::string(110, 'h')) / "Quellmark", true},
};

// Opens `path` and every folder above it up to `base` to all.
void open_to_all(const fs::path& base, const fs::path& path) {
  for (fs::path p = path; p != base.parent_path(); p = p.parent_path()) ::chmod(p.c_str(), 0777);
}

// A connection of another user delivers nothing, even with the instance's folder and socket
// open to all: it is closed at once, without a word, and a launch of this user after it is the
// first acted on.
TEST(SingleInstanceHandOver, AConnectionOfAnotherUserDeliversNothing) {
  if (::getuid() != 0) GTEST_SKIP() << "only root can connect as another user";
  for (const auto& route : kRoutes) {
    SCOPED_TRACE(route.what);
    TempDir base;
    const fs::path data = base.path / route.data;
    Inbox inbox;
    auto first = SingleInstance::acquire(data, {{"quellmark"}, "/"}, [&](SecondLaunch l) { inbox.put(l); });
    ASSERT_EQ(first.outcome, SingleInstance::Outcome::Primary) << first.error;
    first.instance->started();
    const fs::path sock = socket_of(data);
    ASSERT_EQ(!fits_socket_address(sock), route.too_long);
    open_to_all(base.path, sock);

    // The stranger's side, made before it is another process's.
    const std::string message = launch_message({"quellmark", "--start", "Stranger", "building"});
    SocketAddress address;
    ASSERT_EQ(socket_address(sock, address), "");
    const timeval limit{10, 0};
    const pid_t stranger = ::fork();
    if (stranger == 0) {
      if (::setgid(4242) != 0 || ::setuid(4242) != 0) ::_exit(3);
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      if (::connect(fd, address.get(), sizeof address.addr) != 0) ::_exit(2);
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      [[maybe_unused]] auto sent = ::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
      char byte = 0;
      ::_exit(::recv(fd, &byte, 1, 0) == 1 ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(stranger, &status, 0), stranger);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "closed without a word (1: answered; 2: could not connect)";

    auto again = SingleInstance::acquire(data, {{"quellmark", "--end"}, "/"}, [](SecondLaunch) {});
    EXPECT_EQ(again.outcome, SingleInstance::Outcome::Forwarded) << again.error;
    ASSERT_TRUE(inbox.wait_for(1));
    std::lock_guard lock(inbox.mutex);
    EXPECT_EQ(inbox.launches[0].args, (std::vector<std::string>{"quellmark", "--end"}));
    EXPECT_EQ(inbox.launches.size(), 1u);
  }
}

// A launch hands nothing to a listener of another user, even one in this user's instance
// folder (opened to all) while this user's lock is held: the launch fails, saying so, and the
// stranger, which would answer as an instance that acted on it, hears nothing.
TEST(SingleInstanceHandOver, ALaunchHandsNothingToAnotherUsersListener) {
  if (::getuid() != 0) GTEST_SKIP() << "only root can listen as another user";
  for (const auto& route : kRoutes) {
    SCOPED_TRACE(route.what);
    TempDir base;
    const fs::path dir = instance_dir(base.path / route.data);
    fs::create_directories(dir);
    open_to_all(base.path, dir);
    const int lock = ::open((dir / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    const fs::path sock = dir / "instance.sock";
    ASSERT_EQ(!fits_socket_address(sock), route.too_long);

    SocketAddress address;
    ASSERT_EQ(socket_address(sock, address), "");
    const timeval limit{10, 0};
    const char acted_on[] = {kReceived, kActedOn};
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t stranger = ::fork();
    if (stranger == 0) {
      ::close(ready[0]);
      if (::setgid(4242) != 0 || ::setuid(4242) != 0) ::_exit(3);
      const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
      if (::bind(listening, address.get(), sizeof address.addr) != 0 || ::listen(listening, 4) != 0)
        ::_exit(2);
      [[maybe_unused]] auto told = ::write(ready[1], "l", 1);
      pollfd p{listening, POLLIN, 0};
      if (::poll(&p, 1, 10000) != 1) ::_exit(4);
      const int fd = ::accept(listening, nullptr, nullptr);
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      std::uint32_t size = 0;
      if (::recv(fd, &size, sizeof size, MSG_WAITALL) != sizeof size) ::_exit(0);
      [[maybe_unused]] auto sent = ::send(fd, acted_on, sizeof acted_on, MSG_NOSIGNAL);
      ::_exit(1);
    }
    ::close(ready[1]);
    char byte = 0;
    const bool listening = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (listening) {
      const auto got = SingleInstance::acquire(base.path / route.data, {{"quellmark", "--end"}, "/"},
                                               [](SecondLaunch) { ADD_FAILURE() << "a second instance"; });
      EXPECT_EQ(got.outcome, SingleInstance::Outcome::Failed);
      EXPECT_TRUE(got.another_instance);
      EXPECT_EQ(got.error, "the instance socket belongs to another user");
    }
    int status = 0;
    ASSERT_EQ(::waitpid(stranger, &status, 0), stranger);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the launch closed without a word (1: it handed over; 2: the "
                                         "stranger could not listen; 4: no launch came)";
    ::close(lock);
  }
}

}  // namespace
}  // namespace quellmark
