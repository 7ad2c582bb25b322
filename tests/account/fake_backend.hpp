// A loopback stand-in for the hosted back-end: it records every request (method, raw target,
// headers, body) and answers from scripts set per method and path, with optional delays.
// RawServer is a bare socket server for what an HTTP library hides: header order, a
// connection dropped without an answer, a stall past the time limit.
#pragma once

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace quellmark::testing {

struct Recorded {
  std::string method;
  std::string target;  // path and query as sent
  std::string body;
  std::multimap<std::string, std::string> headers;  // names as the library keeps them
  std::string header(const std::string& name) const {
    for (const auto& [k, v] : headers)
      if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
    return "";
  }
  bool has_header(const std::string& name) const {
    for (const auto& [k, v] : headers)
      if (strcasecmp(k.c_str(), name.c_str()) == 0) return true;
    return false;
  }
  nlohmann::json json() const { return nlohmann::json::parse(body, nullptr, false); }
};

struct Reply {
  int status = 200;
  std::string body;
  std::chrono::milliseconds delay{0};
};

inline Reply json_reply(int status, const nlohmann::json& value) {
  return Reply{status, value.dump(), {}};
}

class FakeBackend {
 public:
  FakeBackend() {
    ::setenv("no_proxy", "127.0.0.1", 1);
    ::setenv("NO_PROXY", "127.0.0.1", 1);
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
    server_.Get(".*", handler);
    server_.Post(".*", handler);
    server_.Patch(".*", handler);
    server_.Delete(".*", handler);
    server_.Put(".*", handler);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  ~FakeBackend() {
    server_.stop();
    thread_.join();
  }
  FakeBackend(const FakeBackend&) = delete;
  FakeBackend& operator=(const FakeBackend&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Points the client at this server.
  void configure(const std::string& suffix = "") const {
    ::setenv("QUELLMARK_SUPABASE_URL", (url() + suffix).c_str(), 1);
    ::setenv("QUELLMARK_SUPABASE_ANON_KEY", "anon-key", 1);
  }

  // Answers to `method` on `route`: the path before any "?" when `route` has none, else the
  // whole target. Replies are used in order; the last one repeats.
  void on(const std::string& method, const std::string& route, std::vector<Reply> replies) {
    std::lock_guard lock(mu_);
    scripts_[method + " " + route] = std::deque<Reply>(replies.begin(), replies.end());
  }
  void on(const std::string& method, const std::string& route, Reply reply) {
    on(method, route, std::vector{reply});
  }
  // Answers everything not scripted (default: 404 with an empty body).
  void fallback(std::function<Reply(const Recorded&)> fn) {
    std::lock_guard lock(mu_);
    fallback_ = std::move(fn);
  }

  std::vector<Recorded> requests() const {
    std::lock_guard lock(mu_);
    return recorded_;
  }
  std::vector<Recorded> requests_to(const std::string& path_prefix) const {
    std::vector<Recorded> out;
    for (const Recorded& r : requests())
      if (r.target.rfind(path_prefix, 0) == 0) out.push_back(r);
    return out;
  }
  // The body of the last request (to a target starting with `path_prefix`), or "<nothing sent>".
  std::string last_body(const std::string& path_prefix = "") const {
    auto sent = requests_to(path_prefix);
    return sent.empty() ? "<nothing sent>" : sent.back().body;
  }
  std::size_t count() const {
    std::lock_guard lock(mu_);
    return recorded_.size();
  }
  void clear() {
    std::lock_guard lock(mu_);
    recorded_.clear();
  }
  // Requests being answered right now, and the most seen at once.
  int max_in_flight() const { return max_in_flight_.load(); }

 private:
  void handle(const httplib::Request& req, httplib::Response& res) {
    Recorded r{req.method, req.target, req.body, {}};
    for (const auto& [k, v] : req.headers) r.headers.emplace(k, v);
    int now = ++in_flight_;
    int seen = max_in_flight_.load();
    while (now > seen && !max_in_flight_.compare_exchange_weak(seen, now)) {
    }
    Reply reply{404, "", {}};
    {
      std::lock_guard lock(mu_);
      recorded_.push_back(r);
      std::string path = r.target.substr(0, r.target.find('?'));
      auto it = scripts_.find(r.method + " " + r.target);
      if (it == scripts_.end()) it = scripts_.find(r.method + " " + path);
      if (it != scripts_.end() && !it->second.empty()) {
        reply = it->second.front();
        if (it->second.size() > 1) it->second.pop_front();
      } else if (fallback_) {
        reply = fallback_(r);
      }
    }
    if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
    --in_flight_;
    res.status = reply.status;
    if (!reply.body.empty()) res.set_content(reply.body, "application/json");
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mu_;
  std::map<std::string, std::deque<Reply>> scripts_;
  std::function<Reply(const Recorded&)> fallback_;
  std::vector<Recorded> recorded_;
  std::atomic<int> in_flight_{0};
  std::atomic<int> max_in_flight_{0};
};

// Accepts connections one at a time; for each, reads the request (head and declared body),
// keeps its raw bytes and does `action`: send a fixed answer, close at once, or hold the
// connection until the server is destroyed.
class RawServer {
 public:
  enum class Action { answer, close, stall };

  explicit RawServer(Action action, std::string answer = "") : action_(action), answer_(std::move(answer)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 8);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~RawServer() {
    {
      std::lock_guard lock(mu_);
      done_ = true;
    }
    cv_.notify_all();
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string raw() const {
    std::lock_guard lock(mu_);
    return raw_;
  }

 private:
  void serve() {
    int client = ::accept(fd_, nullptr, nullptr);
    if (client < 0) return;
    std::string data;
    char buf[4096];
    for (;;) {
      auto head_end = data.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        std::size_t length = 0;
        auto cl = data.find("Content-Length: ");
        if (cl != std::string::npos && cl < head_end)
          length = std::strtoul(data.c_str() + cl + 16, nullptr, 10);
        if (data.size() >= head_end + 4 + length) break;
      }
      ssize_t n = ::recv(client, buf, sizeof buf, 0);
      if (n <= 0) break;
      data.append(buf, static_cast<std::size_t>(n));
    }
    {
      std::lock_guard lock(mu_);
      raw_ = data;
    }
    if (action_ == Action::answer) {
      ::send(client, answer_.data(), answer_.size(), MSG_NOSIGNAL);
    } else if (action_ == Action::stall) {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [this] { return done_; });
    }
    ::close(client);
  }

  Action action_;
  std::string answer_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  std::string raw_;
};

}  // namespace quellmark::testing
