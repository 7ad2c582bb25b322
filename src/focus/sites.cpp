#include "focus/sites.hpp"

#include <array>
#include <chrono>
#include <exception>
#include <thread>
#include <utility>
#include <vector>

#include "app/app.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "platform/public_web.hpp"

namespace quellmark {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kMaxBodyBytes = 300'000;
constexpr long kMaxRedirects = 10;
// A hostile page can name a tag thousands of times; ordinary pages need a handful.
constexpr int kMaxMetaOccurrences = 1000;

struct KeywordRow {
  Category category;
  std::vector<std::string_view> phrases;
};

const std::array<KeywordRow, 8>& keyword_rows() {
  static const std::array<KeywordRow, 8> rows{{
      {Category::streaming,
       {"watch movies",
        "watch free",
        "tv shows",
        "tv series",
        "streaming",
        "stream movies",
        "episodes",
        "anime",
        "full movies",
        "hd movies",
        "live tv",
        "watch online",
        "free movies",
        "series online",
        "streaming platform",
        "streaming service",
        "live streams",
        "watch your favorite",
        "watch your favourite",
        "watch live",
        "movies and tv"}},
      {Category::social,
       {"social network", "connect with friends", "followers", "share photos", "meet new people",
        "chat with friends", "your feed"}},
      {Category::games,
       {"online games", "play free", "free games", "play now", "multiplayer", "gaming", "browser games",
        "mmorpg", "game deals", "pc game", "video games", "gamers"}},
      {Category::gambling,
       {"casino", "betting", "sportsbook", "slots", "poker", "jackpot", "free spins", "place bets", "odds"}},
      {Category::shopping,
       {"add to cart", "free shipping", "shop now", "online shopping", "buy now", "best deals", "checkout",
        "compare prices", "deals", "discounts"}},
      {Category::news,
       {"celebrity", "gossip", "entertainment news", "latest gist", "trending stories", "breaking news"}},
      {Category::adult, {"porn", "xxx", "sex videos", "adult videos", "nsfw", "18+"}},
      {Category::music,
       {"listen to music", "stream music", "playlists", "albums", "music streaming", "podcasts"}},
  }};
  return rows;
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The text right after the first "<title" up to the "</title>" that follows it.
std::string_view page_title(std::string_view page) {
  auto open = page.find("<title");
  if (open == std::string_view::npos) return {};
  const auto from = open + 6;
  auto close = page.find("</title>", from);
  if (close == std::string_view::npos) return {};
  return page.substr(from, close - from);
}

// Takes the host out of the in-flight set and wakes whoever waits for the checks to end.
void end_check(SiteCache& cache, const std::string& host) {
  {
    std::lock_guard lock(cache.in_flight_mu);
    cache.in_flight.erase(host);
  }
  cache.checks_done.notify_all();
}

// Ends the check when its thread ends, however it ends.
struct InFlightRelease {
  SiteCache& cache;
  const std::string& host;
  ~InFlightRelease() { end_check(cache, host); }
};

SiteMap& loaded(SiteCache& cache) {
  if (!cache.sites) {
    auto text = read_text_file(sites_path());
    Result<SiteMap> parsed = text ? load_sites(*text) : Result<SiteMap>(Error{text.error()});
    cache.sites = parsed ? std::move(*parsed) : SiteMap{};
  }
  return *cache.sites;
}

}  // namespace

Status read_value(const json::Value& v, Looked& out) {
  return json::read_record(v, "Looked",
                           {json::field("category", out.category), json::required_field("at", out.at)});
}

void write_value(json::Writer& w, const Looked& v) {
  w.begin_object();
  json::write_field(w, "category", v.category);
  json::write_field(w, "at", v.at);
  w.end_object();
}

std::filesystem::path sites_path() {
  return data_file("sites.json");
}

Result<SiteMap> load_sites(std::string_view text) {
  return json::read_text<SiteMap>(text);
}

std::string sites_text(const SiteMap& sites) {
  return json::to_text(sites, json::Style::pretty);
}

std::optional<Looked> cached_site(App& app, const std::string& host) {
  std::lock_guard lock(app.site_cache.mu);
  const SiteMap& sites = loaded(app.site_cache);
  auto it = sites.find(host);
  if (it == sites.end()) return std::nullopt;
  return it->second;
}

bool due_for_recheck(std::uint64_t at, std::uint64_t now) {
  return now - at >= kRecheckSecs;  // unsigned: a future `at` wraps round to "old"
}

bool fetchable_host(std::string_view host) {
  // An address, a loopback name or a single label names the machine or its network, not a
  // site: such a host is not even queued.
  if (!public_host_name(host)) return false;
  for (std::size_t pos = 0; pos < host.size();) {
    const char32_t cp = next_code_point(host, pos);
    const bool plain = (cp >= '0' && cp <= '9') || cp == '-' || cp == '_' || cp == '.';
    if (!plain && (cp == 0xFFFD || !is_alphabetic(cp))) return false;
  }
  return true;
}

void start_site_check(App& app, const std::string& host) {
  if (!fetchable_host(host)) return;
  SiteCache& cache = app.site_cache;
  {
    std::lock_guard lock(cache.in_flight_mu);
    if (!cache.in_flight.insert(host).second) return;  // a check of this host runs already
  }
  try {
    std::thread([&app, host] { check_site(app, host); }).detach();
  } catch (...) {
    end_check(cache, host);  // no thread: a host left marked would never be checked
  }
}

HttpRequest site_check_request(const std::string& host) {
  HttpRequest req;
  req.method = "GET";
  req.url = "https://" + host + "/";
  req.headers = {{"User-Agent", "Mozilla/5.0 (Quellmark site check)"}};
  req.time_limit = 6000ms;
  req.max_body = kMaxBodyBytes;
  req.max_redirects = kMaxRedirects;
  // Any page can redirect the check: it stays on https and on the public web throughout.
  req.https_only = true;
  req.public_only = true;
  return req;
}

void check_site(App& app, const std::string& host) {
  InFlightRelease release{app.site_cache, host};
  try {
    std::optional<Category> verdict;
    HttpResponse response = app.http.request(site_check_request(host));
    if (response.ok() && response.status < 400) verdict = page_verdict(response.body);

    std::lock_guard lock(app.site_cache.mu);
    SiteMap& sites = loaded(app.site_cache);
    sites.insert_or_assign(host, Looked{verdict, app.clock.now_secs()});
    (void)ensure_data_dir();
    (void)write_file_atomic(sites_path(), sites_text(sites));
  } catch (...) {
    // A check reports nothing; the host stays unclassified and may be asked again later.
  }
}

std::string meta_content(std::string_view page, std::string_view name) {
  constexpr auto npos = std::string_view::npos;
  constexpr std::string_view kContent = "content=";
  if (name.empty()) return {};
  // Every search below only moves forward: each is remembered and reused while it still
  // answers for the next occurrence, so a page full of the name costs one pass, not one
  // pass per occurrence.
  std::size_t lt = npos;       // last "<" before the occurrence
  std::size_t lt_scanned = 0;  // "<" looked for up to here
  std::size_t gt = npos;       // first ">" after the occurrence
  std::size_t content = npos;  // first "content=" at or after `lt`
  bool content_known = false;
  std::size_t close_for = npos;  // the "content=" whose closing quote is remembered
  std::size_t close = npos;

  int seen = 0;
  for (std::size_t occ = page.find(name); occ != npos && seen < kMaxMetaOccurrences;
       occ = page.find(name, occ + 1), ++seen) {
    if (occ > lt_scanned) {
      auto found = page.substr(lt_scanned, occ - lt_scanned).rfind('<');
      if (found != npos) {
        lt = lt_scanned + found;
        // The first "content=" at or after the old "<" still answers when it lies past the
        // new one (or when there is none at all).
        content_known = content_known && (content == npos || content >= lt);
      }
      lt_scanned = occ;
    }
    const std::size_t after = occ + name.size();
    if (gt == npos || gt < after) {
      gt = page.find('>', after);
      if (gt == npos) break;  // no later occurrence has a closing ">" either
    }
    if (lt == npos) continue;

    if (!content_known) {
      content = page.find(kContent, lt);
      content_known = true;
    }
    if (content == npos || content >= gt) continue;
    std::size_t value_start = content + kContent.size();
    if (value_start >= gt) continue;  // nothing follows "content=" inside the tag

    // Whatever character follows serves as the quote, a multi-byte one whole.
    std::size_t quote_end = value_start;
    (void)next_code_point(page, quote_end);
    if (close_for != content) {
      close = page.find(page.substr(value_start, quote_end - value_start), quote_end);
      close_for = content;
    }
    if (close == npos || close >= gt) continue;
    return std::string(page.substr(quote_end, close - quote_end));
  }
  return {};
}

std::optional<Category> page_verdict(std::string_view body) {
  const std::string page = to_lower(body);  // invalid bytes are read as U+FFFD
  if (meta_content(page, "og:type").starts_with("video.")) return Category::streaming;

  const std::string_view title = page_title(page);
  std::string text(title);
  for (std::string_view name : {std::string_view("\"description\""), std::string_view("og:description"),
                                std::string_view("og:site_name")}) {
    text += ' ';
    text += meta_content(page, name);
  }

  std::optional<Category> best;
  int best_score = 1;  // a row needs more than one point to count at all
  for (const KeywordRow& row : keyword_rows()) {
    int score = 0;
    bool in_title = false;
    for (std::string_view phrase : row.phrases) {
      if (contains(text, phrase)) ++score;
      in_title = in_title || contains(title, phrase);
    }
    if (in_title) ++score;
    if (score > best_score) {
      best_score = score;
      best = row.category;
    }
  }
  return best;
}

void wait_site_checks(App& app) {
  SiteCache& cache = app.site_cache;
  std::unique_lock lock(cache.in_flight_mu);
  cache.checks_done.wait(lock, [&] { return cache.in_flight.empty(); });
}

}  // namespace quellmark
