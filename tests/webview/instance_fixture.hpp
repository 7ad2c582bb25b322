// What the single instance's tests share: a temporary folder, an inbox of the launches an
// instance acts on, and clients that speak to its socket byte by byte as a launch does.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "records/temp_dir.hpp"
#include "webview/single_instance.hpp"

namespace quellmark::instance_test {

namespace fs = std::filesystem;

using testing::TempDir;

struct Inbox {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<SecondLaunch> launches;
  void put(SecondLaunch l) {
    std::lock_guard lock(mutex);
    launches.push_back(std::move(l));
    arrived.notify_all();
  }
  bool wait_for(std::size_t n) {
    std::unique_lock lock(mutex);
    return arrived.wait_for(lock, std::chrono::seconds(5), [&] { return launches.size() >= n; });
  }
};

// Where the instance of a data folder listens.
inline fs::path socket_of(const fs::path& data) {
  return instance_dir(data) / "instance.sock";
}

// The instance's answers to a launch, as a launch reads them: its message arrived; acted on;
// refused, the start-up having failed (the reason follows); the instance ended before it acted
// on it. An earlier version answered only kEarlierTaken, and closed.
constexpr char kReceived = '3';
constexpr char kActedOn = '2';
constexpr char kRefused = '0';
constexpr char kEnded = '4';
constexpr char kEarlierTaken = '1';

inline std::string framed(const std::string& body, std::uint32_t claimed) {
  std::uint32_t n = htonl(claimed);
  return std::string(reinterpret_cast<const char*>(&n), 4) + body;
}

// The message a launch with `args` sends.
inline std::string launch_message(const std::vector<std::string>& args) {
  std::string body = R"({"args":[)";
  for (std::size_t i = 0; i < args.size(); ++i) body += (i ? ",\"" : "\"") + args[i] + "\"";
  body += R"(],"cwd":"/"})";
  return framed(body, static_cast<std::uint32_t>(body.size()));
}

// A connected client that says nothing until it is closed.
inline int connect_silent(const fs::path& socket_path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  SocketAddress address;
  EXPECT_EQ(socket_address(socket_path, address), "");
  EXPECT_EQ(::connect(fd, address.get(), sizeof address.addr), 0);
  return fd;
}

// One byte of the instance's answer on `fd`, 0 at the end (or after 10 s without one).
inline char answer_byte(int fd) {
  timeval limit{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  char byte = 0;
  return ::recv(fd, &byte, 1, 0) == 1 ? byte : 0;
}

// The rest of what the instance sends on `fd`, up to its end.
inline std::string rest_of_answer(int fd) {
  std::string text;
  for (char c; (c = answer_byte(fd)) != 0;) text.push_back(c);
  return text;
}

// Writes raw bytes to the instance socket; answers all that the instance answers, up to its
// end (empty when it closes without a word).
inline std::string send_raw(const fs::path& socket_path, const std::string& bytes) {
  const int fd = connect_silent(socket_path);
  [[maybe_unused]] auto n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  ::shutdown(fd, SHUT_WR);
  const std::string answer = rest_of_answer(fd);
  ::close(fd);
  return answer;
}

// How many connections the instance listening at `socket_path` has, accepted or waiting to
// be: each shows in /proc/net/unix as a connected socket bound to that path.
inline int connections_to(const fs::path& socket_path) {
  std::ifstream table("/proc/net/unix");
  std::string line;
  std::getline(table, line);  // the heading
  int n = 0;
  while (std::getline(table, line)) {
    // Num RefCount Protocol Flags Type St Inode Path; St 03 is connected.
    const std::size_t at = line.rfind(' ');
    if (at == std::string::npos || line.substr(at + 1) != socket_path.string()) continue;
    std::istringstream fields(line);
    std::string num, refs, protocol, flags, type, state;
    fields >> num >> refs >> protocol >> flags >> type >> state;
    if (state == "03") ++n;
  }
  return n;
}

// Waits (10 s at most) until the instance at `socket_path` has `n` connections.
inline bool await_connections(const fs::path& socket_path, int n) {
  for (int i = 0; i < 1000; ++i) {
    if (connections_to(socket_path) >= n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace quellmark::instance_test
