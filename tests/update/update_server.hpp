// A loopback HTTPS server for the update check: a self-signed certificate made for the
// test run, a manifest and a package that each test sets, and a count of the requests.
#pragma once

#include <httplib.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace quellmark::testing {

class UpdateServer {
 public:
  // `dir` receives cert.pem and key.pem; the certificate names 127.0.0.1.
  explicit UpdateServer(const std::filesystem::path& dir) : cert_((dir / "cert.pem").string()) {
    // Clients (this process's and the programs it starts) reach the loopback address
    // directly, whatever proxy the environment names.
    ::setenv("no_proxy", "127.0.0.1", 1);
    ::setenv("NO_PROXY", "127.0.0.1", 1);
    const std::string key = (dir / "key.pem").string();
    const std::string cmd =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
        "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
        key + "' -out '" + cert_ + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) return;
    server_ = std::make_unique<httplib::SSLServer>(cert_.c_str(), key.c_str());
    server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      std::string body;
      bool truncated = false;
      {
        std::lock_guard lock(mu_);
        ++hits_[req.path];
        if (req.path == endless_path_) {
          // Chunks for as long as the client reads them, with no length announced.
          res.set_chunked_content_provider(
              "application/octet-stream",
              [this, sent = std::size_t{0}](std::size_t, httplib::DataSink& sink) mutable {
                static const std::string chunk(64 * 1024, 'x');
                if (!sink.write(chunk.data(), chunk.size())) return false;
                sent += chunk.size();
                if (on_sent_) on_sent_(sent);
                return true;
              });
          return;
        }
        auto it = files_.find(req.path);
        if (it == files_.end()) {
          res.status = 404;
          return;
        }
        body = it->second;
        truncated = req.path == truncated_path_;
      }
      if (truncated) {
        // Promises the whole body, sends half of it and drops the connection.
        const std::size_t half = body.size() / 2;
        res.set_content_provider(body.size(), "application/octet-stream",
                                 [body, half](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                   if (offset < half) sink.write(body.data() + offset, half - offset);
                                   return offset < half;
                                 });
        return;
      }
      res.set_content(body, "application/octet-stream");
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::yield();
  }
  ~UpdateServer() {
    if (!server_) return;
    server_->stop();
    thread_.join();
  }

  bool ok() const { return server_ && port_ > 0; }
  const std::string& ca_file() const { return cert_; }
  std::string url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
  }

  void put(const std::string& path, std::string body) {
    std::lock_guard lock(mu_);
    files_[path] = std::move(body);
  }
  void truncate(const std::string& path) {
    std::lock_guard lock(mu_);
    truncated_path_ = path;
  }
  // `path` answers an endless body; `on_sent` learns how much was sent after each chunk.
  void endless(const std::string& path, std::function<void(std::size_t sent)> on_sent) {
    std::lock_guard lock(mu_);
    endless_path_ = path;
    on_sent_ = std::move(on_sent);
  }
  int hits(const std::string& path) {
    std::lock_guard lock(mu_);
    return hits_[path];
  }

 private:
  std::string cert_;
  std::unique_ptr<httplib::SSLServer> server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::map<std::string, std::string> files_;
  std::map<std::string, int> hits_;
  std::string truncated_path_;
  std::string endless_path_;
  std::function<void(std::size_t)> on_sent_;
};

}  // namespace quellmark::testing
