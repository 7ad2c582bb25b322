// The page check and the site cache: what the web itself says about a host that no rule
// classifies.
//
// A check fetches the host's home page once (https, 6 s, at most 300,000 bytes; every
// redirect on https and the public web), reads its
// title and a few meta tags and scores them against a table of keyword phrases per
// category. The verdict (a category, or none) is kept with its time in memory and in
// sites.json, so a host is fetched at most once a week, and a host with a category never
// again. One check per host runs at a time, each on a thread of its own; the watch step
// never waits for one.
//
// Locks: the cache's lock and the in-flight lock are never held together, and the network
// exchange happens with neither held.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "config/config.hpp"
#include "platform/http.hpp"

namespace quellmark {

struct App;

// The cached verdict for one host.
struct Looked {
  std::optional<Category> category;  // none: the check found nothing, or failed
  std::uint64_t at = 0;              // wall-clock UNIX second of the check

  friend bool operator==(const Looked&, const Looked&) = default;
};

using SiteMap = std::map<std::string, Looked>;

// A verdict without a category is asked again after a week.
inline constexpr std::uint64_t kRecheckSecs = 604'800;

struct SiteCache {
  std::mutex mu;
  std::optional<SiteMap> sites;  // absent until first use, then loaded from sites.json

  std::mutex in_flight_mu;
  std::set<std::string> in_flight;      // hosts whose check is running
  std::condition_variable checks_done;  // notified whenever a check ends
};

Status read_value(const json::Value& v, Looked& out);
void write_value(json::Writer& w, const Looked& v);

// <data folder>/sites.json.
std::filesystem::path sites_path();
// The whole file: an object of host to verdict. Any invalid entry fails it whole.
Result<SiteMap> load_sites(std::string_view text);
// The pretty form: two-space indentation, hosts in byte order, no final newline.
std::string sites_text(const SiteMap& sites);

// The cached verdict of `host` (loading the cache on first use); absent when never checked.
std::optional<Looked> cached_site(App& app, const std::string& host);

// True when a verdict without a category, made at `at`, is old enough to be asked again
// at `now` (an `at` in the future counts as old).
bool due_for_recheck(std::uint64_t at, std::uint64_t now);

// Only plain host names of the public web are fetched: letters, digits, "-", "_" and ".",
// two labels or more, neither an address nor a loopback name.
bool fetchable_host(std::string_view host);

// Starts a check of `host` on a thread of its own unless one is running already or the host
// cannot be fetched. Takes the in-flight lock; call it with no other lock held.
void start_site_check(App& app, const std::string& host);

// The body of one check thread.
void check_site(App& app, const std::string& host);

// The request a check sends.
HttpRequest site_check_request(const std::string& host);

// The verdict of a fetched page (its body bytes as read).
std::optional<Category> page_verdict(std::string_view body);

// The `content` value of the first meta-like tag that names `name` in `page`, or "".
std::string meta_content(std::string_view page, std::string_view name);

// Waits until no check is running (tests and benchmarks; never the watch step).
void wait_site_checks(App& app);

}  // namespace quellmark
