// quellmark-standin: a loopback stand-in for the hosted back-end's authentication service and
// REST interface, over a real PostgreSQL holding the back-end's schema. For the tests only.
//
//   quellmark-standin --socket DIR --public-key KEY [--port N] [--expires-in SECS]
//
// It connects through the socket in DIR to the database "quellmark": as `authenticator` for
// REST requests (each run as `anon` or `authenticated` with the caller's claims), as
// `postgres` for the auth service's own table. Its first line on stdout is
// "listening on 127.0.0.1:PORT"; SIGTERM or SIGINT ends it.
//
// Besides the service's paths it answers, for the test only:
//   GET  /_stand-in/mail?email=E     the last mail sent to E: {"code","token_hash","link"}
//   POST /_stand-in/expire?email=E   E's access tokens count as expired from now on
//   GET  /_stand-in/calls            every request so far: [{"method","target","status","error"}]
//   POST /_stand-in/outage?on=1      every request of the service answers 503 until ?on=0
#include <httplib.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "standin/auth.hpp"
#include "standin/pg.hpp"
#include "standin/rest.hpp"

namespace {

using json = nlohmann::json;
using standin::Answer;

struct Options {
  std::string socket;
  std::string public_key;
  int port = 0;
  long expires_in = 3600;
};

std::optional<Options> parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    const std::string v = argv[i + 1];
    if (a == "--socket")
      o.socket = v;
    else if (a == "--public-key")
      o.public_key = v;
    else if (a == "--port")
      o.port = std::atoi(v.c_str());
    else if (a == "--expires-in")
      o.expires_in = std::atol(v.c_str());
    else
      return std::nullopt;
  }
  if (argc % 2 == 0 || o.socket.empty() || o.public_key.empty()) return std::nullopt;
  return o;
}

void reply(httplib::Response& res, const Answer& a) {
  res.status = a.status;
  std::string type = "application/json";
  for (const auto& [k, v] : a.headers) {
    if (k == "Content-Type")
      type = v;
    else
      res.set_header(k.c_str(), v);
  }
  if (!a.body.empty()) res.set_content(a.body, type.c_str());
}

std::string bearer_of(const httplib::Request& req) {
  const std::string h = req.get_header_value("Authorization");
  return h.rfind("Bearer ", 0) == 0 ? h.substr(7) : std::string();
}

std::string query_param(const std::string& query, const std::string& name) {
  std::size_t pos = 0;
  std::string found;
  while (pos <= query.size()) {
    const auto end = std::min(query.find('&', pos), query.size());
    const std::string pair = query.substr(pos, end - pos);
    const auto eq = pair.find('=');
    if (eq != std::string::npos && standin::query_decode(pair.substr(0, eq)) == name)
      found = standin::query_decode(pair.substr(eq + 1));
    pos = end + 1;
  }
  return found;
}

struct Journal {
  std::mutex mu;
  json calls = json::array();
};

}  // namespace

int main(int argc, char** argv) {
  auto options = parse(argc, argv);
  if (!options) {
    std::cerr << "usage: quellmark-standin --socket DIR --public-key KEY [--port N] [--expires-in SECS]"
              << std::endl;
    return 2;
  }
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  standin::Database db("host=" + options->socket + " dbname=quellmark user=authenticator",
                       "host=" + options->socket + " dbname=quellmark user=postgres");
  httplib::Server server;
  const int port = options->port == 0
                       ? server.bind_to_any_port("127.0.0.1")
                       : (server.bind_to_port("127.0.0.1", options->port) ? options->port : -1);
  if (port <= 0) {
    std::cerr << "cannot listen on 127.0.0.1:" << options->port << std::endl;
    return 2;
  }
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  standin::Auth auth(db, {base, "quellmark-test://signed-in", options->expires_in});
  Journal journal;
  std::atomic<bool> outage{false};

  auto handle = [&](const httplib::Request& req, httplib::Response& res) {
    const std::string& target = req.target;
    const auto q = target.find('?');
    const std::string path = target.substr(0, q);
    const std::string query = q == std::string::npos ? "" : target.substr(q + 1);

    if (path.rfind("/_stand-in/", 0) == 0) {
      const std::string email = query_param(query, "email");
      if (req.method == "GET" && path == "/_stand-in/mail") {
        auto mail = auth.mail(email);
        return reply(res, mail ? Answer{200, *mail, {}} : Answer{404, R"({"message":"no mail"})", {}});
      }
      if (req.method == "POST" && path == "/_stand-in/expire") {
        auth.expire(email);
        return reply(res, Answer{204, "", {}});
      }
      if (req.method == "POST" && path == "/_stand-in/outage") {
        outage = query_param(query, "on") == "1";
        return reply(res, Answer{204, "", {}});
      }
      if (req.method == "GET" && path == "/_stand-in/calls") {
        std::lock_guard lock(journal.mu);
        return reply(res, Answer{200, journal.calls.dump(), {}});
      }
      return reply(res, Answer{404, R"({"message":"no such test path"})", {}});
    }

    if (outage) return reply(res, Answer{503, R"({"message":"The service is unavailable"})", {}});

    // The gateway in front of both services wants the project's key on every request but the
    // link a browser follows from the mail.
    const bool link = req.method == "GET" && path == "/auth/v1/verify";
    if (!link && (path.rfind("/auth/v1/", 0) == 0 || path.rfind("/rest/v1/", 0) == 0)) {
      if (req.get_header_value("apikey") != options->public_key)
        return reply(res, Answer{401, R"({"message":"Invalid API key"})", {}});
    }
    if (path == "/auth/v1/otp" && req.method == "POST") return reply(res, auth.send_code(req.body));
    if (path == "/auth/v1/verify" && req.method == "POST") return reply(res, auth.verify(req.body));
    if (path == "/auth/v1/verify" && req.method == "GET")
      return reply(res, auth.follow_link(query_param(query, "token"), query_param(query, "type"),
                                         query_param(query, "redirect_to")));
    if (path == "/auth/v1/user" && req.method == "GET") return reply(res, auth.user(bearer_of(req)));
    if (path == "/auth/v1/token" && req.method == "POST")
      return reply(res, auth.token(query_param(query, "grant_type"), req.body));
    if (path.rfind("/rest/v1/", 0) == 0) {
      Answer refused;
      auto caller = auth.caller(bearer_of(req), options->public_key, refused);
      if (!caller) return reply(res, refused);
      standin::RestRequest r{req.method,
                             path.substr(9),
                             query,
                             req.get_header_value("Prefer"),
                             req.get_header_value("Content-Type"),
                             req.body};
      return reply(res, standin::handle_rest(db, *caller, r));
    }
    reply(res, Answer{404, R"({"message":"no Route matched with those values"})", {}});
  };
  // Each request goes into the journal before its answer goes out, so that a client that has
  // its answer finds it there (the server's logger runs only after the answer is sent).
  auto journaled = [&](const httplib::Request& req, httplib::Response& res) {
    handle(req, res);
    if (req.target.rfind("/_stand-in/", 0) == 0) return;
    json error = nullptr;
    if (res.status >= 300) {
      try {
        error = json::parse(res.body);
      } catch (const json::exception&) {
        error = res.body;
      }
    }
    std::lock_guard lock(journal.mu);
    journal.calls.push_back(
        {{"method", req.method}, {"target", req.target}, {"status", res.status}, {"error", error}});
  };
  server.Get(".*", journaled);
  server.Post(".*", journaled);
  server.Patch(".*", journaled);
  server.Delete(".*", journaled);
  server.Put(".*", journaled);

  std::thread([&server, stop] {
    int signal = 0;
    sigwait(&stop, &signal);
    server.stop();
  }).detach();
  std::printf("listening on 127.0.0.1:%d\n", port);
  std::fflush(stdout);
  server.listen_after_bind();
  std::fflush(stdout);
  std::_Exit(0);
}
