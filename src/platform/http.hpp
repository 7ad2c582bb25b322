// The HTTP seam: one blocking request per call.
//
// An HTTP error status is an answer, not a failure: the caller reads `status` and decides.
// A failure means no complete exchange (no connection, name lookup, TLS, the time limit,
// a broken body, too many redirects, a header that cannot be sent).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quellmark {

struct HttpRequest {
  std::string method = "GET";
  std::string url;  // only http:// and https:// are fetched
  // Sent in this order. A name or value holding a control character (CR, LF, NUL ...)
  // is refused: the request fails before anything is sent.
  std::vector<std::pair<std::string, std::string>> headers;
  // Present: sent as the request body (also when empty, with Content-Length 0).
  std::optional<std::string> body;
  // For the whole exchange: connecting, sending, waiting and reading the body.
  std::chrono::milliseconds time_limit{10'000};
  // At most this many body bytes are read; the rest is never read (see `truncated`).
  std::size_t max_body = 10 * 1024 * 1024;
  // Present: the body's bytes are handed to it as they arrive instead of being kept in the
  // answer's `body` (a download larger than memory should hold). A false answer stops the
  // transfer, which then fails.
  std::function<bool(std::string_view)> body_sink;
  // Redirects followed (only to http/https). 0: a 3xx is the answer.
  long max_redirects = 0;
  // Only https, for the request and every redirect.
  bool https_only = false;
  // Only the public web (platform/public_web.hpp), for the request and every redirect: the
  // host must be a public name, and no connection goes to an address inside the machine or
  // its network, whatever a name resolves to. A proxy named by the environment is connected
  // to under the same rule.
  bool public_only = false;
};

enum class HttpError {
  none,
  bad_request,  // unsupported URL scheme, a header that cannot be sent, bad method text
  connect,      // refused, unreachable, name lookup, proxy
  tls,          // TLS handshake or certificate
  timeout,      // the overall time limit passed
  too_many_redirects,
  broken,  // connection dropped, malformed answer, other transport errors
};

struct HttpResponse {
  HttpError error = HttpError::none;
  std::string error_text;  // the transport's own description; empty without error
  long status = 0;         // 0 when no answer head arrived
  std::string body;        // the body bytes read (at most max_body); empty with a body_sink
  bool truncated = false;  // the body was longer than max_body; reading stopped there
  std::vector<std::pair<std::string, std::string>> headers;  // of the final answer, names lower-cased

  // A complete exchange (the status is meaningful; the body may be truncated).
  bool ok() const { return error == HttpError::none; }
};

class Http {
 public:
  virtual ~Http() = default;
  virtual HttpResponse request(const HttpRequest& req) = 0;
};

// Settings of a client that talks to test servers rather than the world: the product
// never sets them.
struct CurlTestRouting {
  std::string ca_file;                  // PEM certificates trusted instead of the system's
  std::vector<std::string> connect_to;  // "HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT" entries
  std::vector<std::string> resolve;     // "HOST:PORT:ADDRESS" entries, in place of the name service
  // Loopback addresses ("127.0.0.2") that play the public web for requests limited to it.
  std::vector<std::string> public_stand_ins;
};

// libcurl: a fresh handle per request, proxies from the environment (http_proxy,
// https_proxy, no_proxy ...), no signals, protocols http and https only. The library is
// loaded and initialised at the process's first request (a failure to load it is that
// request's failure).
class CurlHttp final : public Http {
 public:
  CurlHttp();
  explicit CurlHttp(CurlTestRouting routing);
  HttpResponse request(const HttpRequest& req) override;

 private:
  CurlTestRouting routing_;
};

}  // namespace quellmark
