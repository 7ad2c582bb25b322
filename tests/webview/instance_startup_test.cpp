// Launches that reach an instance while it is still starting: they wait for the end of its
// start-up, are taken and acted on in the order they came once it is over, and hear why when
// it fails.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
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

SecondLaunch start_of(int i) {
  return SecondLaunch{{"quellmark", "--start", "P" + std::to_string(i), "building"}, "/"};
}

// Launches that come during start-up are told their message arrived and nothing more: none
// ends (or is acted on) before the start-up is over. Then each is taken and acted on once,
// in the order they came: one after another, each connected once the one before had its
// message in, then several whose messages arrive together and are read in one go; the real
// launches of the program, meanwhile, wait for that end and then end with success.
TEST(SingleInstanceStartUp, LaunchesWaitForItsEndAndAreActedOnInTheOrderTheyCame) {
  TempDir data;
  Inbox inbox;
  auto first =
      SingleInstance::acquire(data.path, {{"quellmark"}, "/"}, [&](SecondLaunch l) { inbox.put(l); });
  ASSERT_EQ(first.outcome, SingleInstance::Outcome::Primary) << first.error;
  const fs::path sock = socket_of(data.path);

  std::vector<int> clients;
  std::vector<std::string> expected;
  for (int i = 0; i < 20; ++i) {
    const int fd = connect_silent(sock);
    const std::string message = launch_message(start_of(i).args);
    ASSERT_EQ(::send(fd, message.data(), message.size(), MSG_NOSIGNAL), static_cast<ssize_t>(message.size()));
    EXPECT_EQ(answer_byte(fd), kReceived) << "P" << i << " is told its message arrived";
    clients.push_back(fd);
    expected.push_back("P" + std::to_string(i));
  }
  std::vector<int> together;
  for (int i = 20; i < 40; ++i) together.push_back(connect_silent(sock));
  for (int i = 20; i < 40; ++i) {
    const std::string message = launch_message(start_of(i).args);
    EXPECT_EQ(::send(together[i - 20], message.data(), message.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(message.size()));
    expected.push_back("P" + std::to_string(i));
  }
  for (int fd : together) EXPECT_EQ(answer_byte(fd), kReceived);
  clients.insert(clients.end(), together.begin(), together.end());

  // Real launches, handed over while it starts: connected, they have not ended.
  constexpr int kReal = 5;
  std::vector<SingleInstance::Acquired> real(kReal);
  std::atomic<int> ended{0};
  std::vector<std::thread> launches;
  for (int i = 0; i < kReal; ++i) {
    launches.emplace_back([&, i] {
      real[i] = SingleInstance::acquire(data.path, {{"quellmark", "--background"}, "/"}, [](SecondLaunch) {});
      ++ended;
    });
  }
  ASSERT_TRUE(await_connections(sock, static_cast<int>(clients.size()) + kReal));
  for (int fd : clients) {
    char more = 0;
    EXPECT_EQ(::recv(fd, &more, 1, MSG_DONTWAIT), -1) << "nothing more is said during start-up";
  }
  EXPECT_EQ(ended, 0) << "no launch ends during start-up";
  {
    std::lock_guard lock(inbox.mutex);
    EXPECT_TRUE(inbox.launches.empty()) << "none is acted on during start-up";
  }

  first.instance->started();
  for (int fd : clients) {
    EXPECT_EQ(answer_byte(fd), kActedOn) << "acted on once the start-up is over";
    ::close(fd);
  }
  for (std::thread& t : launches) t.join();
  for (const auto& got : real) EXPECT_EQ(got.outcome, SingleInstance::Outcome::Forwarded) << got.error;

  ASSERT_TRUE(inbox.wait_for(expected.size() + kReal));
  {
    std::lock_guard lock(inbox.mutex);
    std::vector<std::string> acted;
    for (const SecondLaunch& l : inbox.launches) {
      if (l.args.size() > 2) acted.push_back(l.args[2]);
    }
    EXPECT_EQ(acted, expected);
    EXPECT_EQ(inbox.launches.size(), expected.size() + kReal) << "each acted on once";
  }

  // Later launches are acted on without waiting for anything else.
  EXPECT_EQ(send_raw(sock, launch_message({"quellmark", "--end"})), std::string({kReceived, kActedOn}));
}

// A start-up that fails is told to every launch that waits for it: those whose messages were
// read, those whose messages were not, and a real launch of the program, which fails with the
// reason. None is acted on, and the socket goes.
TEST(SingleInstanceStartUp, AFailedStartUpIsToldToEveryWaitingLaunch) {
  TempDir data;
  std::atomic<int> acted{0};
  auto first = SingleInstance::acquire(data.path, {{"quellmark"}, "/"}, [&](SecondLaunch) { ++acted; });
  ASSERT_EQ(first.outcome, SingleInstance::Outcome::Primary) << first.error;
  const fs::path sock = socket_of(data.path);

  const int read_one = connect_silent(sock);
  const std::string message = launch_message(start_of(1).args);
  ASSERT_EQ(::send(read_one, message.data(), message.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(message.size()));
  ASSERT_EQ(answer_byte(read_one), kReceived);
  const int silent = connect_silent(sock);
  SingleInstance::Acquired real;
  std::thread launch([&] {
    real = SingleInstance::acquire(data.path, {{"quellmark", "--end"}, "/"}, [](SecondLaunch) {});
  });
  ASSERT_TRUE(await_connections(sock, 3));

  const std::string why =
      "The tray icon's folder could not be made in /tmp: Read-only file system (os error 30)";
  first.instance->failed_to_start(why);
  EXPECT_EQ(answer_byte(read_one), kRefused);
  EXPECT_EQ(rest_of_answer(read_one), why);
  EXPECT_EQ(answer_byte(silent), kRefused) << "answered without its message";
  EXPECT_EQ(rest_of_answer(silent), why);
  launch.join();
  EXPECT_EQ(real.outcome, SingleInstance::Outcome::Failed);
  EXPECT_TRUE(real.another_instance);
  EXPECT_TRUE(real.its_start_failed);
  EXPECT_EQ(real.error, why);
  EXPECT_FALSE(fs::exists(sock)) << "the socket goes with the failed start-up";
  for (int fd : {read_one, silent}) ::close(fd);
  first.instance.reset();
  EXPECT_EQ(acted, 0) << "nothing is acted on";
}

// A launch connected but still silent when the start-up fails hears the reason at once, not
// once the time it has for its message has run out: the listener, waiting for its bytes, is
// woken.
TEST(SingleInstanceStartUp, ASilentLaunchHearsAFailedStartUpAtOnce) {
  TempDir data;
  auto first = SingleInstance::acquire(data.path, {{"quellmark"}, "/"}, [](SecondLaunch) {});
  ASSERT_EQ(first.outcome, SingleInstance::Outcome::Primary) << first.error;
  const fs::path sock = socket_of(data.path);

  const auto connected = std::chrono::steady_clock::now();
  const int silent = connect_silent(sock);
  // Connections are taken in the order they came: once a later one's message is in, the
  // silent one is waited for.
  const int later = connect_silent(sock);
  const std::string message = launch_message(start_of(1).args);
  ASSERT_EQ(::send(later, message.data(), message.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(message.size()));
  ASSERT_EQ(answer_byte(later), kReceived);
  // Meanwhile the listener has gone back to waiting for bytes, the silent one's among them.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  first.instance->failed_to_start("its display could not be opened");
  EXPECT_EQ(answer_byte(silent), kRefused);
  EXPECT_EQ(rest_of_answer(silent), "its display could not be opened");
  const auto waited =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - connected);
  EXPECT_LT(waited.count(), kSecondLaunchMessageTimeMs) << "told before its time for a message ran out";
  for (int fd : {silent, later}) ::close(fd);
}

}  // namespace
}  // namespace quellmark
