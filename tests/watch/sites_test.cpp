#include "focus/sites.hpp"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "watch/watch_fixture.hpp"

namespace quellmark {
namespace {

using testing::WatchApp;

// Each case pairs a page with the verdict expected, where an empty optional means no category. The
// case names state the rules: a video og:type wins outright, one phrase scores in the title but
// not in the description alone, a tie keeps the earlier category row, and a later row with a
// higher score replaces it.
TEST(PageVerdict, Scoring) {
  struct Case {
    const char* name;
    std::string page;
    std::optional<Category> verdict;
  } cases[] = {
      {"video type wins",
       R"(<meta property="og:type" content="video.movie"><title>Casino poker slots</title>)",
       Category::streaming},
      {"title and description",
       R"(<title>Casino Royale</title><meta name="description" content="Sportsbook, free spins">)",
       Category::gambling},
      {"one phrase in the description only", R"(<meta name="description" content="great deals">)",
       std::nullopt},
      {"one phrase in the title", "<title>Best Deals</title>", Category::shopping},
      {"a tie goes to the earlier row",
       R"(<meta name="description" content="followers, your feed, casino, poker">)", Category::social},
      {"no title, meta texts alone",
       R"(<meta property="og:description" content='Online games to play free'><meta property="og:site_name" content="x">)",
       Category::games},
      {"non-ASCII quote", "<meta name=\"description\" content=\xC2\xABstreaming anime\xC2\xAB>",
       Category::streaming},
      {"a higher later row replaces",
       "<title>anime</title><meta name=\"description\" content=\"casino poker slots\">", Category::gambling},
      {"nothing", "<html><body>hello</body></html>", std::nullopt},
      {"title of invalid UTF-8", "<title>\xff\xfe Casino \xc0 poker</title>", Category::gambling},
  };
  // The case name goes into the failure message so that a failing row can be told apart.
  for (const auto& c : cases) EXPECT_EQ(page_verdict(c.page), c.verdict) << c.name;
}

// Each case gives a page, the property or name to look up, and the content expected. The attribute
// order and the quote marks vary, and an occurrence with no usable value gives way to a later one,
// as the "b" case shows.
TEST(PageVerdict, MetaContent) {
  struct Case {
    const char* page;
    const char* name;
    const char* value;
  } cases[] = {
      {R"(<meta property="og:type" content="video.other">)", "og:type", "video.other"},
      {R"(<meta content='x' property="og:type">)", "og:type", "x"},
      {R"(<meta property="og:type"><meta property="og:type" content="b">)", "og:type", "b"},
      {R"(<meta property="og:type" content=>)", "og:type", ""},       // nothing follows: next occurrence
      {R"(<meta property="og:type" content="open>)", "og:type", ""},  // no closing quote inside the tag
      {R"(og:type content="a">)", "og:type", ""},                     // no "<" before it
      {R"(<meta property="og:type" content="">)", "og:type", ""},
      {"<meta content=\xE2\x80\x9Cv\xE2\x80\x9C name=og:type>", "og:type", "v"},
  };
  for (const auto& c : cases) EXPECT_EQ(meta_content(c.page, c.name), c.value) << c.page;
}

// Each page repeats, about 300,000 bytes long, a fragment that begins a match but never completes
// it. These pages finish quickly only if scanning resumes past each failed occurrence.
TEST(PageVerdict, HostilePagesStayCheap) {
  // Every one of these would cost minutes with a fresh search per occurrence.
  std::string metas;
  while (metas.size() < 300'000) metas += "<meta";
  std::string names;
  while (names.size() < 300'000) names += "og:type ";
  std::string open_tags;
  while (open_tags.size() < 300'000) open_tags += "<og:type content=\"";
  // The scorer must find no category and the meta lookup no value on every one of these pages.
  for (const std::string* page : {&metas, &names, &open_tags}) {
    EXPECT_EQ(page_verdict(*page), std::nullopt);
    EXPECT_EQ(meta_content(*page, "og:type"), "");
  }
}

// Accepted names include underscores and non-ASCII letters. Refused are the empty name, spaces,
// paths, percent escapes, ports, brackets, control characters, backslashes, and every spelling of
// a loopback, link-local or private address, as well as bare single-label names.
TEST(Hosts, OnlyPlainNamesOfThePublicWebAreFetched) {
  struct Case {
    const char* host;
    bool ok;
  } cases[] = {{"unknown-blog.net", true},
               {"a_b.example", true},
               {"bücher.de", true},
               {"", false},
               {"a b.com", false},
               {"evil.com/x", false},
               {"%2e%2e", false},
               {"a:1", false},
               {"[::1]", false},
               {"x\x01y.com", false},
               {"x\\y.com", false},
               {"\xff.com", false},
               // the machine and its network, as tabs name them
               {"127.0.0.1", false},
               {"169.254.169.254", false},
               {"192.168.1.1", false},
               {"0x7f.1", false},
               {"2130706433", false},
               {"localhost", false},
               {"localhost.", false},
               {"intranet", false},
               {"１２７.０.０.１", false}};
  for (const auto& c : cases) EXPECT_EQ(fetchable_host(c.host), c.ok) << c.host;

  // Such a host is not even queued: no check starts, nothing is asked or kept.
  WatchApp w;
  // Only the refused hosts are started, so any request or file seen afterwards would have come
  // from one of them.
  for (const auto& c : cases)
    if (!c.ok) start_site_check(w.app, c.host);
  // Waiting first gives the two checks below their meaning: any check that had been queued has
  // finished by this point.
  wait_site_checks(w.app);
  EXPECT_TRUE(w.http.requests().empty());
  EXPECT_FALSE(w.home.get("sites.json"));
}

TEST(SitesFile, PrettyAndOrdered) {
  // The entries are given out of host order, so the expected text shows the sorting by host, a
  // null category, two-space indentation and "category" written before "at".
  SiteMap sites{{"b.net", {std::nullopt, 7}}, {"a.net", {Category::news, 5}}};
  EXPECT_EQ(sites_text(sites),
            "{\n  \"a.net\": {\n    \"category\": \"news\",\n    \"at\": 5\n  },\n"
            "  \"b.net\": {\n    \"category\": null,\n    \"at\": 7\n  }\n}");
  // Loading the written text gives back an equal map, so the format round-trips.
  EXPECT_EQ(*load_sites(sites_text(sites)), sites);
}

TEST(SitesFile, UnreadableFileIsReplacedWithThisRunsVerdicts) {
  WatchApp w;
  // The stored JSON stops in the middle of an object, so it cannot be parsed. The save after the
  // check must then write a file holding only this run's verdict.
  w.home.put("sites.json", "{\"old.net\": ");
  // This title scores nothing, so the verdict is a null category stamped with the clock's current
  // seconds.
  w.http.answer_page(200, "<title>nothing here</title>");
  start_site_check(w.app, "new.net");
  wait_site_checks(w.app);
  auto file = w.home.get("sites.json");
  ASSERT_TRUE(file);
  auto sites = load_sites(*file);
  ASSERT_TRUE(sites);
  EXPECT_EQ(sites->size(), 1u);
  EXPECT_EQ(sites->at("new.net"), (Looked{std::nullopt, w.clock.now_secs()}));
}

// ---- the real client against a loopback HTTPS server

struct PemFiles {
  std::string cert;
  std::string key;
};

// A self-signed certificate for the given names, trusted by the test's client only.
PemFiles make_certificate(const std::filesystem::path& dir, const std::string& names) {
  // Builds a P-256 key and a self-signed v3 certificate for the given subject alternative names.
  // It is marked CA:TRUE, so the client can load the same file as its trusted CA.
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  std::unique_ptr<X509, decltype(&X509_free)> x(X509_new(), X509_free);
  // X.509 versions count from zero, so 2 means v3, which the extensions below need.
  X509_set_version(x.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x.get()), 1);
  // The certificate is valid from an hour before now until a day after.
  X509_gmtime_adj(X509_getm_notBefore(x.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x.get()), 86400);
  X509_set_pubkey(x.get(), key.get());
  X509_NAME* name = X509_get_subject_name(x.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("site check test"), -1, -1, 0);
  X509_set_issuer_name(x.get(), name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The certificate is both subject and issuer in the extension context, which makes it
  // self-signed.
  X509V3_set_ctx(&ctx, x.get(), x.get(), nullptr, nullptr, 0);
  for (auto [nid, value] : {std::pair{NID_subject_alt_name, names},
                            std::pair{NID_basic_constraints, std::string("critical,CA:TRUE")}}) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    X509_add_ext(x.get(), ext, -1);
    X509_EXTENSION_free(ext);
  }
  // Signing comes after the extensions, because the signature covers them.
  X509_sign(x.get(), key.get(), EVP_sha256());
  PemFiles files{(dir / "cert.pem").string(), (dir / "key.pem").string()};
  FILE* f = std::fopen(files.cert.c_str(), "w");
  PEM_write_X509(f, x.get());
  std::fclose(f);
  f = std::fopen(files.key.c_str(), "w");
  // The null cipher writes the key unencrypted, so the server loads it without a passphrase.
  PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
  return files;
}

// The public web is played by a server on 127.0.0.2 (which the client lets stand in for it);
// the machine itself by servers on 127.0.0.1 that a check must never reach.
class RealCheck : public ::testing::Test {
 protected:
  // This page scores as gambling. A gambling verdict, or a hit counted in reached_, shows that a
  // check reached a server serving it.
  static constexpr const char* kCasinoPage =
      "<title>Casino</title><meta name=\"description\" content=\"poker slots\">";

  // A no_proxy of "*" keeps curl from sending these loopback requests through a proxy taken from
  // the environment.
  void SetUp() override {
    ::setenv("no_proxy", "*", 1);
    ::setenv("NO_PROXY", "*", 1);
    // One certificate covers every test host, including the *.hop.test wildcard used for
    // redirects, and every loopback address. A refused redirect therefore cannot be blamed on TLS.
    pem_ = make_certificate(w_.home.path(),
                            "DNS:casino.example,DNS:metas.test,DNS:bytes.test,DNS:file.test,DNS:loop.test,"
                            "DNS:broken.test,DNS:*.hop.test,DNS:inside.test,DNS:localhost,"
                            "IP:127.0.0.1,IP:127.0.0.2,IP:::1,IP:::ffff:127.0.0.1");
    // A local page that would score if the redirect to it were followed.
    local_page_ = (w_.home.path() / "casino.html").string();
    std::ofstream(local_page_) << kCasinoPage;
    server_ = std::make_unique<httplib::SSLServer>(pem_.cert.c_str(), pem_.key.c_str());
    ASSERT_TRUE(server_->is_valid());
    server_->Get("/", [this](const httplib::Request& req, httplib::Response& res) {
      user_agent_ = req.get_header_value("User-Agent");
      const std::string host = req.get_header_value("Host");
      if (host == "casino.example") {
        // The scoring title and description come first. 400,000 spaces then push the video og:type
        // past the 300,000-byte body cap, so the verdict is gambling only if the body is cut off
        // at the cap.
        res.set_content(std::string("<title>Casino</title><meta name=\"description\" content=\"poker\">") +
                            std::string(400'000, ' ') + R"(<meta property="og:type" content="video.movie">)",
                        "text/html");
      } else if (host == "metas.test") {
        std::string body;
        while (body.size() < 300'000) body += "<meta";
        res.set_content(body, "text/html");
      } else if (host == "bytes.test") {
        res.set_content(
            "<title>\xff\xfe casino \xc0</title><meta name=\"description\" content=\"poker slots\">",
            "text/html");
      } else if (host == "file.test") {
        res.set_redirect("file://" + local_page_);
      } else if (host == "loop.test") {
        // Each redirect raises hops_. With ten redirects allowed, the count ends at 11: the first
        // answer plus ten followed redirects.
        res.set_redirect("https://loop.test/next?" + std::to_string(++hops_));
      } else if (host == "broken.test") {
        // The body would score, so a category here would mean the 500 status was ignored.
        res.status = 500;
        res.set_content("<title>casino poker</title>", "text/html");
      } else if (auto to = redirect_of(host)) {
        res.set_redirect(*to);
      } else if (host.starts_with("127.0.0.2")) {
        ++reached_;  // the public stand-in by its address
        res.set_content(kCasinoPage, "text/html");
      }
    });
    server_->Get("/next", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("https://loop.test/next?" + std::to_string(++hops_));
    });
    port_ = server_->bind_to_any_port("127.0.0.2");
    ASSERT_GT(port_, 0);
    // Each server listens on its own thread. The yield loop waits until it runs, so that the first
    // check does not race its startup.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::yield();

    // Inside the machine: the same page over https on the loopback address, and over plain
    // http on the public stand-in; a check that reached either would score it.
    inside_ = std::make_unique<httplib::SSLServer>(pem_.cert.c_str(), pem_.key.c_str());
    plain_ = std::make_unique<httplib::Server>();
    // Both inner servers answer every path with the scoring page and count each hit.
    for (httplib::Server* s : {static_cast<httplib::Server*>(inside_.get()), plain_.get()}) {
      s->Get(".*", [this](const httplib::Request&, httplib::Response& res) {
        ++reached_;
        res.set_content(kCasinoPage, "text/html");
      });
    }
    inside_port_ = inside_->bind_to_any_port("127.0.0.1");
    plain_port_ = plain_->bind_to_any_port("127.0.0.2");
    ASSERT_GT(inside_port_, 0);
    ASSERT_GT(plain_port_, 0);
    inside_thread_ = std::thread([this] { inside_->listen_after_bind(); });
    plain_thread_ = std::thread([this] { plain_->listen_after_bind(); });
    while (!inside_->is_running() || !plain_->is_running()) std::this_thread::yield();

    // The CA file trusts the test certificate. connect_to sends every port-443 request to the main
    // server, and resolve points inside.test at loopback and casino.example on the plain port at
    // the plain server.
    CurlTestRouting routing;
    routing.ca_file = pem_.cert;
    routing.connect_to = {":443:127.0.0.2:" + std::to_string(port_)};
    routing.resolve = {"inside.test:" + std::to_string(inside_port_) + ":127.0.0.1",
                       "casino.example:" + std::to_string(plain_port_) + ":127.0.0.2"};
    routing.public_stand_ins = {"127.0.0.2"};
    curl_ = std::make_unique<CurlHttp>(routing);
    // Every request the app makes goes through the real client.
    w_.http.answer([this](const HttpRequest& req) { return curl_->request(req); });
  }
  void TearDown() override {
    // All three servers must stop before the joins, or the joins would wait forever on their
    // listen loops.
    for (httplib::Server* s : {static_cast<httplib::Server*>(server_.get()),
                               static_cast<httplib::Server*>(inside_.get()), plain_.get()})
      s->stop();
    thread_.join();
    inside_thread_.join();
    plain_thread_.join();
  }

  // Runs a check for the host, then returns the verdict cached for it.
  std::optional<Looked> check(const std::string& host) {
    check_site(w_.app, host);
    return cached_site(w_.app, host);
  }
  void redirect(const std::string& host, const std::string& to) {
    // Redirects are written on the test thread and read by the handler on a server thread, hence
    // the lock.
    std::lock_guard lock(mu_);
    redirects_[host] = to;
  }
  std::optional<std::string> redirect_of(const std::string& host) {
    std::lock_guard lock(mu_);
    auto it = redirects_.find(host);
    if (it == redirects_.end()) return std::nullopt;
    return it->second;
  }

  WatchApp w_;
  PemFiles pem_;
  std::string local_page_;
  std::unique_ptr<httplib::SSLServer> server_, inside_;
  std::unique_ptr<httplib::Server> plain_;
  std::unique_ptr<CurlHttp> curl_;
  int port_ = 0, inside_port_ = 0, plain_port_ = 0;
  std::thread thread_, inside_thread_, plain_thread_;
  std::string user_agent_;
  // The atomics are raised on server threads and read on the test thread.
  std::atomic<int> hops_{0};
  std::atomic<int> reached_{0};
  std::mutex mu_;
  std::map<std::string, std::string> redirects_;
};

TEST_F(RealCheck, VerdictsOverTls) {
  const std::uint64_t now = w_.clock.now_secs();
  struct Case {
    const char* host;
    std::optional<Category> category;
  } cases[] = {
      {"casino.example", Category::gambling},  // scored on the first 300,000 bytes only
      {"metas.test", std::nullopt},
      {"bytes.test", Category::gambling},
      {"file.test", std::nullopt},        // a redirect off the web is not followed
      {"loop.test", std::nullopt},        // ten redirects at most
      {"broken.test", std::nullopt},      // an error status is a failed check
      {"nowhere.example", std::nullopt},  // the certificate does not name it
  };
  // The clock does not move during the checks, so every verdict carries the same seconds.
  for (const auto& c : cases) EXPECT_EQ(check(c.host), (Looked{c.category, now})) << c.host;
  EXPECT_EQ(user_agent_, "Mozilla/5.0 (Quellmark site check)");
  EXPECT_EQ(hops_.load(), 11);  // the answer and ten followed redirects

  auto sites = load_sites(*w_.home.get("sites.json"));
  ASSERT_TRUE(sites);
  // Failed checks are saved too, so the file holds one entry per case.
  EXPECT_EQ(sites->size(), std::size(cases));
}

// Each target is reached through its own rN.hop.test host, which the wildcard name covers. The
// first hop therefore succeeds, and only the redirect itself decides the outcome.
TEST_F(RealCheck, RedirectsNeverLeadIntoTheMachine) {
  const std::string inside = std::to_string(inside_port_);
  const std::string targets[] = {
      "http://casino.example:" + std::to_string(plain_port_) + "/",  // plain http, to the public stand-in
      "https://127.0.0.1:" + inside + "/internal-admin?x=1",
      "https://localhost:" + inside + "/",
      "https://localhost.:" + inside + "/",
      "//localhost:" + inside + "/",
      "https://inside.test:" + inside + "/",  // a public-looking name that resolves to loopback
      "https://2130706433:" + inside + "/",
      "https://0x7f.1:" + inside + "/",
      "https://0177.0.0.1:" + inside + "/",
      "https://127.1:" + inside + "/",
      "https://[::ffff:127.0.0.1]:" + inside + "/",
      "https://[::1]:" + inside + "/",
      "https://127.0.0.2:" + std::to_string(port_) + "/",  // an address, even one of the public web
  };
  const std::uint64_t now = w_.clock.now_secs();
  int n = 0;
  for (const std::string& to : targets) {
    const std::string host = "r" + std::to_string(++n) + ".hop.test";
    redirect(host, to);
    EXPECT_EQ(check(host), (Looked{std::nullopt, now})) << to;
  }
  // Zero means that neither inner server, nor the main server addressed by number, answered any
  // check.
  EXPECT_EQ(reached_.load(), 0);

  // A redirect to another public site is still followed.
  redirect("public.hop.test", "https://casino.example/");
  // casino.example reaches the main server through connect_to, whose page scores as gambling
  // within the body cap.
  EXPECT_EQ(check("public.hop.test"), (Looked{Category::gambling, now}));
}

// These limits are the ones the RealCheck cases count on: ten redirects and 300,000 body bytes.
TEST(SiteRequest, Shape) {
  HttpRequest r = site_check_request("example.org");
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.url, "https://example.org/");
  EXPECT_EQ(r.time_limit, std::chrono::milliseconds(6000));
  EXPECT_EQ(r.max_body, 300'000u);
  EXPECT_EQ(r.max_redirects, 10);
}

}  // namespace
}  // namespace quellmark
