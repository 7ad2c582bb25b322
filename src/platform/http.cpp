#include "platform/http.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "base/text.hpp"
#include "platform/public_web.hpp"

namespace quellmark {

namespace {

// libcurl is loaded on the first request, not with the program: a run without an account
// or an update address never makes one, and the library with its TLS, Kerberos and LDAP
// dependencies (and their start-up work) is megabytes of the process's memory.
struct CurlLibrary {
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_perform) easy_perform = nullptr;
  decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&curl_easy_strerror) easy_strerror = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_slist_append) slist_append = nullptr;
  decltype(&curl_slist_free_all) slist_free_all = nullptr;
  decltype(&curl_url) url = nullptr;
  decltype(&curl_url_set) url_set = nullptr;
  decltype(&curl_url_get) url_get = nullptr;
  decltype(&curl_url_cleanup) url_cleanup = nullptr;
  decltype(&curl_free) free = nullptr;
};

// Filled once by `curl_library`; it stays loaded for the life of the process.
CurlLibrary g_curl;

// The library loaded and initialised, or null with `error` saying why it could not be.
const CurlLibrary* curl_library(std::string& error) {
  static std::string load_error;
  static std::once_flag once;
  std::call_once(once, [] {
    void* handle = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = ::dlerror();
      load_error = std::string("cannot load libcurl: ") + (why ? why : "unknown reason");
      return;
    }
    bool complete = true;
    auto bind = [&](auto& slot, const char* name) {
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(::dlsym(handle, name));
      complete = complete && slot != nullptr;
    };
    bind(g_curl.global_init, "curl_global_init");
    bind(g_curl.easy_init, "curl_easy_init");
    bind(g_curl.easy_setopt, "curl_easy_setopt");
    bind(g_curl.easy_perform, "curl_easy_perform");
    bind(g_curl.easy_getinfo, "curl_easy_getinfo");
    bind(g_curl.easy_strerror, "curl_easy_strerror");
    bind(g_curl.easy_cleanup, "curl_easy_cleanup");
    bind(g_curl.slist_append, "curl_slist_append");
    bind(g_curl.slist_free_all, "curl_slist_free_all");
    bind(g_curl.url, "curl_url");
    bind(g_curl.url_set, "curl_url_set");
    bind(g_curl.url_get, "curl_url_get");
    bind(g_curl.url_cleanup, "curl_url_cleanup");
    bind(g_curl.free, "curl_free");
    if (!complete) {
      load_error = "libcurl lacks a function this program needs";
    } else if (g_curl.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      load_error = "cannot initialise libcurl";
    }
  });
  if (!load_error.empty()) {
    error = load_error;
    return nullptr;
  }
  return &g_curl;
}

struct CurlDeleter {
  void operator()(CURL* c) const { g_curl.easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { g_curl.slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// Adds a line to the list; false (the list unchanged) when libcurl has no memory for it.
bool append(Slist& list, const std::string& line) {
  curl_slist* next = g_curl.slist_append(list.get(), line.c_str());
  if (next == nullptr) return false;
  list.release();  // `next` is the same list grown, or a new one when it was empty
  list.reset(next);
  return true;
}

// The host that `url` names, read by libcurl's own parser as it will connect to it (an
// IPv4 address in any accepted form written out in dotted decimal, an international name in
// its ASCII form), `url` taken relative to `base` when that is given. None when it reads
// as no URL.
std::optional<std::string> url_host(const CurlLibrary& lib, const char* base, const std::string& url) {
  struct UrlDeleter {
    const CurlLibrary* lib;
    void operator()(CURLU* u) const { lib->url_cleanup(u); }
  };
  std::unique_ptr<CURLU, UrlDeleter> handle(lib.url(), UrlDeleter{&lib});
  if (!handle) return std::nullopt;
  if (base != nullptr && lib.url_set(handle.get(), CURLUPART_URL, base, 0) != CURLUE_OK) return std::nullopt;
  // The flags libcurl itself reads a redirect's target with.
  if (lib.url_set(handle.get(), CURLUPART_URL, url.c_str(), CURLU_URLENCODE | CURLU_ALLOW_SPACE) != CURLUE_OK)
    return std::nullopt;
  char* host = nullptr;
  if (lib.url_get(handle.get(), CURLUPART_HOST, &host, CURLU_PUNYCODE) != CURLUE_OK || host == nullptr)
    return std::nullopt;
  std::string out(host);
  lib.free(host);
  return out;
}

struct Transfer {
  HttpResponse* response;
  std::size_t max_body;
  const std::function<bool(std::string_view)>* sink;  // null: kept in the answer's body
  std::size_t received = 0;
  bool capped = false;  // we stopped reading on purpose

  // Limited to the public web (HttpRequest::public_only).
  bool public_only = false;
  const CurlLibrary* lib = nullptr;
  CURL* curl = nullptr;
  const std::vector<std::string>* stand_ins = nullptr;
  long status = 0;       // of the answer whose head is being read
  bool refused = false;  // a redirect or a connection left the public web
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  const std::size_t room = t->max_body - std::min(t->max_body, t->received);
  const std::size_t take = std::min(n, room);
  t->received += take;
  if (t->sink == nullptr) {
    t->response->body.append(data, take);
  } else if (take > 0 && !(*t->sink)(std::string_view(data, take))) {
    return 0;  // the receiver failed (a full disk): the transfer fails
  }
  if (n > room) {
    t->response->truncated = true;
    t->capped = true;
    return 0;  // stops the transfer: the rest is never read
  }
  return n;
}

// HTTP's optional white space (and the line end) around a header's name and value.
std::string trim_blanks(std::string s) {
  auto not_space = [](unsigned char c) { return c != ' ' && c != '\t' && c != '\r' && c != '\n'; };
  s.erase(s.begin(), std::find_if(s.begin(), s.end(), not_space));
  s.erase(std::find_if(s.rbegin(), s.rend(), not_space).base(), s.end());
  return s;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  std::string line(data, n);
  // A status line starts a new answer (after a redirect or a 100 Continue): keep only the
  // final answer's headers.
  if (line.rfind("HTTP/", 0) == 0) {
    t->response->headers.clear();
    const auto space = line.find(' ');
    t->status = 0;
    if (space != std::string::npos)
      std::from_chars(line.data() + space + 1, line.data() + line.size(), t->status);
    return n;
  }
  auto colon = line.find(':');
  if (colon == std::string::npos) return n;
  std::string name = trim_blanks(ascii_lower(line.substr(0, colon)));
  std::string value = trim_blanks(line.substr(colon + 1));
  // Where a redirect leads is judged before it is followed: a page may send the check to an
  // address, or to a name of the machine itself.
  if (t->public_only && name == "location" && t->status >= 300 && t->status < 400) {
    char* current = nullptr;
    t->lib->easy_getinfo(t->curl, CURLINFO_EFFECTIVE_URL, &current);
    const auto host = url_host(*t->lib, current, value);
    if (!host || !public_host_name(*host)) {
      t->refused = true;
      return 0;  // stops the transfer before the redirect is followed
    }
  }
  t->response->headers.emplace_back(std::move(name), std::move(value));
  return n;
}

// Makes the socket of a connection only to an address on the public web (or one that a
// test lets stand in for it): a public name may resolve to an address inside the machine.
curl_socket_t open_public_socket(void* user, curlsocktype purpose, curl_sockaddr* address) {
  auto* t = static_cast<Transfer*>(user);
  bool allowed = purpose == CURLSOCKTYPE_IPCXN && public_address(&address->addr);
  if (!allowed && purpose == CURLSOCKTYPE_IPCXN && !t->stand_ins->empty()) {
    char text[INET6_ADDRSTRLEN] = {0};
    const void* raw =
        address->family == AF_INET6
            ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(&address->addr)->sin6_addr)
            : static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(&address->addr)->sin_addr);
    if (::inet_ntop(address->family, raw, text, sizeof text) != nullptr)
      allowed = std::find(t->stand_ins->begin(), t->stand_ins->end(), text) != t->stand_ins->end();
  }
  if (!allowed) {
    t->refused = true;
    return CURL_SOCKET_BAD;
  }
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// Header text must not carry control characters: CR or LF would let a value add
// headers of its own.
bool sendable(const std::string& s) {
  return std::none_of(s.begin(), s.end(),
                      [](unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; });
}

bool has_http_scheme(std::string_view url) {
  const std::string head = ascii_lower(url.substr(0, 8));
  return head.starts_with("http://") || head.starts_with("https://");
}

HttpError classify(CURLcode code) {
  switch (code) {
    case CURLE_OK:
      return HttpError::none;
    case CURLE_OPERATION_TIMEDOUT:
      return HttpError::timeout;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return HttpError::connect;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
      return HttpError::tls;
    case CURLE_TOO_MANY_REDIRECTS:
      return HttpError::too_many_redirects;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return HttpError::bad_request;
    default:
      return HttpError::broken;
  }
}

HttpResponse failure(HttpError e, std::string text) {
  HttpResponse r;
  r.error = e;
  r.error_text = std::move(text);
  return r;
}

// Why the request cannot be sent as asked (each a bad request), or none.
std::optional<std::string> request_fault(const HttpRequest& req) {
  if (!has_http_scheme(req.url)) return "only http and https addresses are fetched";
  if (req.method.empty() || !sendable(req.method) || req.method.find(' ') != std::string::npos)
    return "bad method";
  for (const auto& [name, value] : req.headers) {
    if (name.empty() || !sendable(name) || !sendable(value) || name.find(':') != std::string::npos)
      return "a header value cannot be sent";
  }
  return std::nullopt;
}

// The request's header lines as libcurl takes them; none when it had no memory for one.
std::optional<Slist> header_lines(const HttpRequest& req) {
  Slist headers;
  for (const auto& [name, value] : req.headers) {
    if (!append(headers, value.empty() ? name + ";" : name + ": " + value)) return std::nullopt;
  }
  // libcurl would otherwise add "Expect: 100-continue" to larger bodies and wait for it.
  (void)append(headers, "Expect:");
  return headers;
}

// A request limited to the public web: its host is checked now, and every connection's
// address and every redirect while the transfer runs. False when the host is not public.
bool keep_to_public_web(const CurlLibrary& lib, CURL* c, const HttpRequest& req, Transfer& transfer) {
  const auto host = url_host(lib, nullptr, req.url);
  if (!host || !public_host_name(*host)) return false;
  lib.easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, open_public_socket);
  lib.easy_setopt(c, CURLOPT_OPENSOCKETDATA, &transfer);
  return true;
}

// Address, protocols, time limit, redirects, headers and the callbacks that fill the answer.
void set_transfer_options(const CurlLibrary& lib, CURL* c, const HttpRequest& req, Transfer& transfer,
                          const Slist& headers, char* errbuf) {
  lib.easy_setopt(c, CURLOPT_URL, req.url.c_str());
  lib.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  lib.easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  const char* protocols = req.https_only ? "https" : "http,https";
  lib.easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
  lib.easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  lib.easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long long>(1, req.time_limit.count())));
  if (req.max_redirects > 0) {
    lib.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    lib.easy_setopt(c, CURLOPT_MAXREDIRS, req.max_redirects);
  } else {
    lib.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  }
  lib.easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  lib.easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  lib.easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  lib.easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  lib.easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
}

// The lists a test's routing hands libcurl; they must live until the transfer ends.
struct RoutingLists {
  Slist connect_to;
  Slist resolve;
};

RoutingLists set_test_routing(const CurlLibrary& lib, CURL* c, const CurlTestRouting& routing) {
  RoutingLists lists;
  for (const std::string& entry : routing.connect_to) (void)append(lists.connect_to, entry);
  if (lists.connect_to) lib.easy_setopt(c, CURLOPT_CONNECT_TO, lists.connect_to.get());
  for (const std::string& entry : routing.resolve) (void)append(lists.resolve, entry);
  if (lists.resolve) lib.easy_setopt(c, CURLOPT_RESOLVE, lists.resolve.get());
  if (!routing.ca_file.empty()) lib.easy_setopt(c, CURLOPT_CAINFO, routing.ca_file.c_str());
  return lists;
}

void set_method_and_body(const CurlLibrary& lib, CURL* c, const HttpRequest& req) {
  if (req.method == "GET") {
    lib.easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else if (req.method == "HEAD") {
    lib.easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else {
    lib.easy_setopt(c, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }
  if (req.body) {
    lib.easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body->size()));
    lib.easy_setopt(c, CURLOPT_COPYPOSTFIELDS, req.body->c_str());
    // POSTFIELDS switches the method to POST; keep the one asked for.
    if (req.method != "POST") lib.easy_setopt(c, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }
}

// The answer's status and, when the transfer failed, the kind of failure and its text.
void settle(const CurlLibrary& lib, CURL* c, CURLcode code, const Transfer& transfer, const char* errbuf,
            HttpResponse& response) {
  long status = 0;
  lib.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  response.status = status;
  if (code == CURLE_WRITE_ERROR && transfer.capped) code = CURLE_OK;  // a deliberate stop at the cap
  if (code != CURLE_OK && transfer.refused) {
    response.error = HttpError::connect;
    response.error_text = "the address is not on the public web";
  } else if (code != CURLE_OK) {
    response.error = classify(code);
    response.error_text = errbuf[0] != '\0' ? std::string(errbuf) : std::string(lib.easy_strerror(code));
  }
}

}  // namespace

CurlHttp::CurlHttp() = default;

CurlHttp::CurlHttp(CurlTestRouting routing) : routing_(std::move(routing)) {}

HttpResponse CurlHttp::request(const HttpRequest& req) {
  std::string load_error;
  const CurlLibrary* lib = curl_library(load_error);
  if (!lib) return failure(HttpError::broken, load_error);
  if (auto fault = request_fault(req)) return failure(HttpError::bad_request, std::move(*fault));
  std::optional<Slist> headers = header_lines(req);
  if (!headers) return failure(HttpError::bad_request, "out of memory");

  std::unique_ptr<CURL, CurlDeleter> curl(lib->easy_init());
  if (!curl) return failure(HttpError::broken, "cannot create an HTTP client");
  CURL* c = curl.get();

  HttpResponse response;
  Transfer transfer{&response, req.max_body, req.body_sink ? &req.body_sink : nullptr};
  transfer.public_only = req.public_only;
  transfer.lib = lib;
  transfer.curl = c;
  transfer.stand_ins = &routing_.public_stand_ins;
  if (req.public_only && !keep_to_public_web(*lib, c, req, transfer))
    return failure(HttpError::bad_request, "only hosts of the public web are fetched");
  char errbuf[CURL_ERROR_SIZE] = {0};
  set_transfer_options(*lib, c, req, transfer, *headers, errbuf);
  const RoutingLists routing = set_test_routing(*lib, c, routing_);
  set_method_and_body(*lib, c, req);

  settle(*lib, c, lib->easy_perform(c), transfer, errbuf, response);
  return response;
}

}  // namespace quellmark
