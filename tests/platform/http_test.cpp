/*
 * Runs CurlHttp against a loopback httplib server, started afresh in each fixture's SetUp, and
 * against a bare socket server for faults the library will not produce. Each test fills an
 * HttpRequest, sends it and checks the response's ok(), status, body, truncated flag and error
 * kind. The fixture's hits_ counter is bumped by both /echo handlers, so a test can prove that a
 * refused request never reached the server. /stall blocks on a condition variable that only
 * TearDown releases, so TearDown has to release it before stopping the server and joining its
 * thread.
 */
#include "platform/http.hpp"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

namespace quellmark {
namespace {

using namespace std::chrono_literals;

// A loopback server that answers, redirects, echoes or stalls.
class HttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Loopback requests must never go through a proxy of the environment.
    ::setenv("no_proxy", "127.0.0.1", 1);
    ::setenv("NO_PROXY", "127.0.0.1", 1);
    // A 204 with no body; with /text and /busy it shows that any HTTP status, even 503, is an
    // answer and not a transport error.
    server_.Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
    server_.Get("/text", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("hello", "text/plain");
    });
    server_.Get("/busy", [](const httplib::Request&, httplib::Response& res) {
      res.status = 503;
      res.set_content(R"({"message":"x"})", "application/json");
    });
    // 5000 bytes, so caps of 1000 and of exactly 5000 test both cutting and the boundary.
    server_.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(5000, 'b'), "text/plain");
    });
    // Answers 302 to /text; the client follows it only when max_redirects allows.
    server_.Get("/redirect",
                [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/text", 302); });
    // A 302 that also carries a body of its own, used to show that a followed redirect's body
    // never reaches a body_sink.
    server_.Get("/moved", [](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", "/text");
      res.set_content("the old place", "text/plain");
    });
    // Redirects to itself, so any finite max_redirects runs out and the request ends with
    // too_many_redirects.
    server_.Get("/loop",
                [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop", 302); });
    // Joins method, apikey header, Content-Type and body with '|', so one string checks all four;
    // the hit shows the request arrived.
    server_.Patch("/echo", [this](const httplib::Request& req, httplib::Response& res) {
      ++hits_;
      res.set_content(req.method + "|" + req.get_header_value("apikey") + "|" +
                          req.get_header_value("Content-Type") + "|" + req.body,
                      "text/plain");
    });
    // Answers "seen"; the refused public_only cases must leave its hit count at zero.
    server_.Get("/echo", [this](const httplib::Request&, httplib::Response& res) {
      ++hits_;
      res.set_content("seen", "text/plain");
    });
    // Holds the worker until TearDown sets released_, so a short time limit on the client sees a
    // timeout; the predicate form also returns at once if the release came before the wait.
    server_.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [this] { return released_; });
      res.set_content("late", "text/plain");
    });
    // Binds an OS-chosen port on loopback only; a result of zero or less means binding failed and
    // the test stops here.
    port_ = server_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    // listen_after_bind blocks in the accept loop until stop(), so it gets its own thread.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() before the loop runs would be lost and leave the loop running for good.
    while (!server_.is_running()) std::this_thread::yield();
  }

  // Releases any handler still blocked in /stall before stopping, so no worker is left waiting on
  // cv_ while the server shuts down and the thread is joined.
  void TearDown() override {
    {
      // released_ is set under mu_ so the waiting handler's predicate sees it; the notify comes
      // after the lock is dropped.
      std::lock_guard lock(mu_);
      released_ = true;
    }
    cv_.notify_all();
    server_.stop();
    thread_.join();
  }

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  // A plain GET with a 2 s limit: long enough for a loopback answer, short enough that a hung
  // request fails the test instead of blocking it.
  HttpRequest get(const std::string& path) const {
    HttpRequest r;
    r.url = url(path);
    r.time_limit = 2000ms;
    return r;
  }

  CurlHttp http_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool released_ = false;
  // Atomic because the handlers bump it on server worker threads while the test thread reads it.
  std::atomic<int> hits_{0};
};

// Reads this process's memory map line by line and reports true at the first mapping whose path
// contains "/libcurl.so".
bool libcurl_mapped() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find("/libcurl.so") != std::string::npos) return true;
  }
  return false;
}

// A process that never makes a request never carries libcurl. This is the first request of
// this test program (it comes first, and the other files make none).
TEST_F(HttpTest, LibcurlIsLoadedByTheFirstRequest) {
  // A fresh client that has only been built: building it alone must not map libcurl, which is
  // checked before its first request.
  CurlHttp another;
  EXPECT_FALSE(libcurl_mapped());
  auto r = another.request(get("/text"));
  EXPECT_TRUE(r.ok()) << r.error_text;
  EXPECT_EQ(r.body, "hello");
  EXPECT_TRUE(libcurl_mapped());
}

TEST_F(HttpTest, ErrorStatusesAndOddBodiesAreAnswers) {
  struct Case {
    const char* path;
    long status;
    const char* body;
  } cases[] = {{"/empty", 204, ""}, {"/text", 200, "hello"}, {"/busy", 503, R"({"message":"x"})"}};
  for (const auto& c : cases) {
    auto r = http_.request(get(c.path));
    // ok() reports transport success, so the 204 and the 503 are ok too; the status carries the
    // rest.
    EXPECT_TRUE(r.ok()) << c.path << ": " << r.error_text;
    EXPECT_EQ(r.status, c.status) << c.path;
    EXPECT_EQ(r.body, c.body) << c.path;
    EXPECT_FALSE(r.truncated) << c.path;
  }
}

TEST_F(HttpTest, BodyOverTheCapIsCutAndMarked) {
  auto req = get("/big");
  // With a 1000-byte cap the 5000-byte body comes back as exactly its first 1000 bytes, with
  // truncated set.
  req.max_body = 1000;
  auto r = http_.request(req);
  EXPECT_TRUE(r.ok()) << r.error_text;
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body.size(), 1000u);
  EXPECT_TRUE(r.truncated);

  req.max_body = 5000;  // exactly the body: not truncated
  auto whole = http_.request(req);
  EXPECT_EQ(whole.body.size(), 5000u);
  EXPECT_FALSE(whole.truncated);
}

TEST_F(HttpTest, BodySinkTakesThePiecesUpToTheCap) {
  std::string received;
  auto req = get("/big");
  req.max_body = 1000;
  // The sink gets the body in pieces and returns true to keep the transfer going.
  req.body_sink = [&](std::string_view piece) {
    received += piece;
    return true;
  };
  auto r = http_.request(req);
  EXPECT_TRUE(r.ok()) << r.error_text;
  EXPECT_EQ(received, std::string(1000, 'b'));
  // When a sink takes the pieces, body stays empty, yet the cut is still reported in truncated.
  EXPECT_TRUE(r.body.empty());
  EXPECT_TRUE(r.truncated);

  // A followed redirect's own body never reaches it.
  received.clear();
  req = get("/moved");
  // One hop is allowed, so /moved leads to /text and received holds "hello", not "the old place".
  req.max_redirects = 1;
  req.body_sink = [&](std::string_view piece) {
    received += piece;
    return true;
  };
  r = http_.request(req);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(received, "hello");

  // A receiver that fails stops the transfer, which then fails.
  req = get("/big");
  req.body_sink = [](std::string_view) { return false; };
  // Returning false from the sink makes the whole request fail, not just end early.
  EXPECT_FALSE(http_.request(req).ok());
}

TEST_F(HttpTest, PublicOnlyConnectsToNoAddressInsideTheMachineOrItsNetwork) {
  ::setenv("no_proxy", "*", 1);
  const std::string port = std::to_string(port_);
  // Each resolve entry pins a test name to a fixed address in "name:port:address" form, so no real
  // lookup takes place.
  CurlTestRouting routing;
  for (const char* entry :
       {"inside.test:%:127.0.0.1", "private.test:%:10.1.2.3", "metadata.test:%:169.254.169.254",
        "zero.test:%:0.0.0.0", "mapped.test:%:[::ffff:127.0.0.1]", "six.test:%:[::1]"}) {
    std::string e = entry;
    e.replace(e.find('%'), 1, port);
    routing.resolve.push_back(e);
  }
  CurlHttp http(routing);
  // Names that resolve to loopback, private, link-local, unspecified, mapped or IPv6 loopback
  // addresses fail with connect; a literal address or a loopback name fails earlier, as
  // bad_request.
  struct Case {
    const char* host;
    HttpError error;
  } cases[] = {
      {"inside.test", HttpError::connect},    {"private.test", HttpError::connect},
      {"metadata.test", HttpError::connect},  {"zero.test", HttpError::connect},
      {"mapped.test", HttpError::connect},    {"six.test", HttpError::connect},
      {"127.0.0.1", HttpError::bad_request},  {"localhost", HttpError::bad_request},
      {"2130706433", HttpError::bad_request},
  };
  for (const auto& c : cases) {
    HttpRequest req = get("/echo");
    req.url = std::string("http://") + c.host + ":" + port + "/echo";
    req.public_only = true;
    auto r = http.request(req);
    EXPECT_EQ(r.error, c.error) << c.host << ": " << r.error_text;
  }
  // Refused before any connection: not one reached the server, and no private address was
  // even tried (that would have run into the time limit).
  EXPECT_EQ(hits_.load(), 0);

  // The same name with its address standing in for the public web is fetched: it was the
  // address that was refused.
  routing.public_stand_ins = {"127.0.0.1"};
  CurlHttp stand_in(routing);
  HttpRequest req = get("/echo");
  req.url = "http://inside.test:" + port + "/echo";
  req.public_only = true;
  auto r = stand_in.request(req);
  EXPECT_TRUE(r.ok()) << r.error_text;
  EXPECT_EQ(r.body, "seen");
  // And without the limit, the loopback name is reached as before.
  req.public_only = false;
  EXPECT_TRUE(http.request(req).ok());
  EXPECT_EQ(hits_.load(), 2);
}

TEST_F(HttpTest, RedirectsFollowedOnlyWhenTheCallAllows) {
  // With the default max_redirects nothing is followed: the 302 itself is an ok answer.
  auto not_followed = http_.request(get("/redirect"));
  EXPECT_TRUE(not_followed.ok());
  EXPECT_EQ(not_followed.status, 302);

  auto req = get("/redirect");
  req.max_redirects = 10;
  auto followed = http_.request(req);
  EXPECT_EQ(followed.status, 200);
  EXPECT_EQ(followed.body, "hello");

  auto loop = get("/loop");
  // Three hops are allowed, but /loop never ends, so the limit runs out.
  loop.max_redirects = 3;
  auto r = http_.request(loop);
  EXPECT_EQ(r.error, HttpError::too_many_redirects);
}

// /stall answers only once TearDown releases it, so the 300 ms limit is always what ends the
// request.
TEST_F(HttpTest, StalledServerHitsTheTimeLimit) {
  auto req = get("/stall");
  req.time_limit = 300ms;
  auto r = http_.request(req);
  EXPECT_EQ(r.error, HttpError::timeout);
  EXPECT_FALSE(r.error_text.empty());
}

// Built without get(): PATCH reaches the Patch handler, and the echo shows method, both headers
// and body arrived as given.
TEST_F(HttpTest, SendsMethodHeadersAndBody) {
  HttpRequest req;
  req.method = "PATCH";
  req.url = url("/echo");
  req.headers = {{"apikey", "k1"}, {"Content-Type", "application/json"}};
  req.body = R"({"a":1})";
  auto r = http_.request(req);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"(PATCH|k1|application/json|{"a":1})");
}

TEST_F(HttpTest, RefusesWhatCannotBeSentSafely) {
  auto injected = get("/echo");
  // A header value carrying CR LF and a second header line.
  injected.headers = {{"Authorization", "Bearer x\r\nX-Evil: 1"}};
  auto bad_scheme = get("/echo");
  bad_scheme.url = "file:///etc/passwd";
  auto bad_method = get("/echo");
  // A method containing spaces, a path and a line break.
  bad_method.method = "GET /x HTTP/1.1\r\n";
  for (const auto& req : {injected, bad_scheme, bad_method}) {
    auto r = http_.request(req);
    EXPECT_EQ(r.error, HttpError::bad_request) << req.url;
    // Status 0 shows nothing was sent; hits_ staying at zero confirms it.
    EXPECT_EQ(r.status, 0);
  }
  EXPECT_EQ(hits_.load(), 0);  // nothing reached the server
}

// A raw socket server for faults HTTP libraries will not produce.
class RawServer {
 public:
  explicit RawServer(std::string reply) : reply_(std::move(reply)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zero-initialised, so sin_port is 0 and bind lets the kernel choose a free port, which
    // getsockname then reads back into addr.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 1);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Serves exactly one connection: accept, one read of the request head, the reply if non-empty,
    // then close; an empty reply means closing without a word.
    thread_ = std::thread([this] {
      int c = ::accept(fd_, nullptr, nullptr);
      // accept fails when the listening socket is shut down before any client came; the thread
      // then just ends.
      if (c < 0) return;
      char buf[4096];
      (void)::read(c, buf, sizeof buf);  // the request head
      if (!reply_.empty()) (void)::write(c, reply_.data(), reply_.size());
      ::close(c);
    });
  }
  // Shuts the listening socket down before joining, since the thread may still be blocked in
  // accept.
  ~RawServer() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  std::string reply_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

TEST(HttpFaults, DroppedConnectionsAndRefusedPorts) {
  ::setenv("no_proxy", "127.0.0.1", 1);
  CurlHttp http;
  HttpRequest req;
  req.time_limit = 2000ms;
  {
    RawServer closes("");  // accepts, reads, closes without a word
    req.url = closes.url();
    auto r = http.request(req);
    // No status line ever arrived, so the error is broken with status 0.
    EXPECT_EQ(r.error, HttpError::broken);
    EXPECT_EQ(r.status, 0);
  }
  {
    // The head promises 100 bytes but only 10 follow ("only ten b") before the socket closes.
    RawServer short_body("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten b");
    req.url = short_body.url();
    auto r = http.request(req);
    EXPECT_EQ(r.error, HttpError::broken);
    EXPECT_EQ(r.status, 200);  // the head arrived; the body did not
  }
  // Gets a port that had a listener and no longer has one, for the refused-connection case.
  int port;
  {
    RawServer gone("");
    port = std::stoi(gone.url().substr(17));
    HttpRequest wake;
    wake.url = gone.url();
    http.request(wake);  // lets the server thread finish
  }
  // The gone server's socket is closed at the end of its scope, so connecting to its port is
  // refused and the error is connect.
  req.url = "http://127.0.0.1:" + std::to_string(port) + "/";
  auto refused = http.request(req);
  EXPECT_EQ(refused.error, HttpError::connect);
  EXPECT_EQ(refused.status, 0);
}

}  // namespace
}  // namespace quellmark
