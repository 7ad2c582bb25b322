/*
 * Samples the frontmost application through Accessibility calls and sorts it into a category.
 * `classify_front` sends browsers to `classify_browser`, which reads the page address from the
 * window's element tree (`find_address`) and reduces it to a host and a path. It then tries the
 * user's site filing, the domain table, the title phrases and the cached page-check verdict, in
 * that order. Other applications go to `classify_app`, which tries the bundle's declared category
 * and then the name table. The watch record, held under the watch lock, keeps the last address
 * lookup and a tally for each host left unplaced.
 */
#include "focus/classify.hpp"

#include <deque>
#include <utility>

#include "app/app.hpp"
#include "base/text.hpp"
#include "focus/classify_tables.hpp"
#include "focus/desktop_control.hpp"
#include "focus/sites.hpp"
#include "platform/plist.hpp"

namespace quellmark {

namespace {

// Each Accessibility element gets this many seconds to answer before its query counts as failed;
// `front_window` and `find_address` set it before querying.
constexpr double kMessagingTimeoutSecs = 0.5;
constexpr int kMaxElements = 800;
constexpr int kMaxExpandDepth = 11;  // deeper elements are examined but not expanded
constexpr std::size_t kMaxAddressBytes = 2048;
// Added to a host's `unsorted_secs` each time a page on that host ends up with no category.
constexpr double kUnsortedPerClassification = 0.5;

// The text after the last "://", or all of it.
std::string_view after_scheme(std::string_view address) {
  auto at = address.rfind("://");
  return at == std::string_view::npos ? address : address.substr(at + 3);
}

bool ascii_letters(std::string_view s) {
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  return true;
}

// Matches the domain itself or any subdomain: for "example.com", "a.example.com" matches, but
// "badexample.com" fails because the character before the suffix must be a dot.
bool names_host(std::string_view host, std::string_view domain) {
  return host == domain || (host.size() > domain.size() && host.ends_with(domain) &&
                            host[host.size() - domain.size() - 1] == '.');
}

// A row's site may carry a path after its first "/": "example.com/games" gives the domain
// "example.com" and the prefix "/games", so "/games/x" matches and "/news" does not. A row without
// a path has an empty prefix and matches every path.
bool row_matches(const DomainRow& row, std::string_view host, std::string_view path) {
  std::string_view domain = row.site;
  std::string_view row_path;
  if (auto slash = domain.find('/'); slash != std::string_view::npos) {
    row_path = domain.substr(slash);
    domain = domain.substr(0, slash);
  }
  return names_host(host, domain) && path.starts_with(row_path);
}

std::optional<Category> known_domain(std::string_view host, std::string_view path) {
  for (const DomainRow& row : known_domains())
    if (row_matches(row, host, path)) return row.category;
  return std::nullopt;
}

// Matches on the lower-cased declared type: "games" may appear anywhere in it, the other
// categories only as its ending. Any other type gives nothing, and the caller falls back to the
// name table.
std::optional<Category> bundle_category(std::string_view declared) {
  const std::string c = to_lower(declared);
  if (c.find("games") != std::string::npos) return Category::games;
  if (c.ends_with(".entertainment") || c.ends_with(".video")) return Category::streaming;
  if (c.ends_with(".social-networking")) return Category::social;
  if (c.ends_with(".music")) return Category::music;
  return std::nullopt;
}

// The bundle path comes with the sample: asking the desktop for the application again
// would only repeat the query it answered a moment ago.
std::optional<Classified> classify_app(const FrontWindow& front) {
  if (!front.path.empty()) {
    if (auto declared = info_plist_string(front.path, "LSApplicationCategoryType")) {
      if (auto c = bundle_category(*declared)) return Classified{front.name, *c, std::nullopt};
    }
  }
  // Names are normalized once, as `is_browser` does. The table is the outer loop, so the earliest
  // matching row wins, whichever of the application's names matched it.
  std::vector<std::string> lowered;
  for (const std::string& n : front.names) lowered.push_back(strip_exe(to_lower(n)));
  for (const AppNameRow& row : app_names()) {
    for (const std::string& n : lowered)
      if (n == row.name) return Classified{front.name, row.category, std::nullopt};
  }
  return std::nullopt;
}

// The cached verdict of a host; a missing or stale one starts a page check.
std::optional<Category> site_verdict(App& app, const std::string& host) {
  // A cached entry with a category answers at once. Otherwise a background check starts only when
  // there is no entry or `due_for_recheck` finds it stale, and only for a host containing a dot,
  // so "localhost" is never checked. The sample itself gets no category either way.
  auto looked = cached_site(app, host);
  if (looked && looked->category) return looked->category;
  if ((!looked || due_for_recheck(looked->at, app.clock.now_secs())) && host.find('.') != std::string::npos) {
    start_site_check(app, host);
  }
  return std::nullopt;
}

// A page of the video site about one of the projects is work, not a distraction.
bool video_about_a_project(const Config& config, std::string_view host, std::string_view title) {
  if (!host.ends_with(display_names().front().domain)) return false;
  const std::string lower = to_lower(title);
  for (const Project& p : config.projects) {
    for (const std::string& w : project_words(p))
      if (w.size() >= 3 && lower.find(w) != std::string::npos) return true;
  }
  return false;
}

std::string label_of(const std::string& host) {
  for (const DisplayName& row : display_names())
    if (names_host(host, row.domain)) return std::string(row.name);
  return host;
}

std::optional<Classified> classify_browser(App& app, WatchData& watch, const Config& config,
                                           const FrontWindow& front) {
  std::optional<std::string> address;
  // The last lookup is reused while the same process shows the same title, an absent address
  // included. The element tree is walked again only when the pid or the title changes; a sample
  // without a window caches an absent address too.
  if (watch.address_cache && watch.address_cache->pid == front.pid &&
      watch.address_cache->title == front.title) {
    address = watch.address_cache->address;
  } else {
    if (front.window) address = find_address(app.desktop, app.clock, front.window);
    watch.address_cache = AddressCacheEntry{front.pid, front.title, address};
  }

  std::string host = address ? host_of(*address) : std::string();
  if (host.empty()) {  // no address, or one without a host: the title is all there is
    if (auto c = title_category(front.title)) return Classified{front.name, *c, std::nullopt};
    return std::nullopt;
  }

  std::optional<Category> category;
  // Earlier sources win: the user's filing overrides the domain table, which overrides title
  // phrases; the page check comes last since it may start a background request.
  if (auto it = config.watch.sites.find(host); it != config.watch.sites.end()) category = it->second;
  if (!category) category = known_domain(host, page_path(*address));
  if (!category) category = title_category(front.title);
  if (!category) category = site_verdict(app, host);
  if (!category) {
    watch.unsorted_secs[host] += kUnsortedPerClassification;
    return std::nullopt;
  }
  if (*category == Category::streaming && video_about_a_project(config, host, front.title))
    category = Category::fine;
  return Classified{label_of(host), *category, host};
}

}  // namespace

// Only the focused window is read. The timeout is set on the application element first, so a hung
// application costs at most that wait per query. A window or title that cannot be read leaves a
// null window or an empty title, and the sample is still returned.
std::optional<FrontWindow> front_window(Desktop& desktop) {
  auto front = desktop.frontmost_application();
  if (!front) return std::nullopt;
  FrontWindow sample;
  sample.pid = front->pid;
  AppIdentity id = app_identity(*front);
  sample.names = std::move(id.names);
  sample.name = std::move(id.name);
  sample.path = std::move(id.path);

  AxElement element = desktop.ax_application(front->pid);
  desktop.ax_set_messaging_timeout(element, kMessagingTimeoutSecs);
  AxResult focused = desktop.ax_copy_attribute(element, kAxFocusedWindow);
  if (const AxElement* w = focused.element(); w && *w) {
    sample.window = *w;
    AxResult title = desktop.ax_copy_attribute(sample.window, kAxTitle);
    if (const std::string* t = title.text()) sample.title = *t;
  }
  return sample;
}

std::string strip_exe(std::string_view text) {
  while (text.ends_with(".exe")) text.remove_suffix(4);
  return std::string(text);
}

bool is_browser(const std::vector<AppRef>& browsers, const std::vector<std::string>& names) {
  for (const std::string& n : names) {
    const std::string plain = strip_exe(to_lower(n));
    for (std::string_view b : browser_names())
      if (plain == b) return true;
  }
  for (const AppRef& ref : browsers)
    if (app_matches(ref, names)) return true;
  return false;
}

std::optional<Classified> classify_front(App& app, WatchData& watch, const Config& config,
                                         const FrontWindow& front) {
  if (is_browser(config.desk.roles.browser, front.names)) return classify_browser(app, watch, config, front);
  return classify_app(front);
}

std::optional<Category> classify_locked(App& app, const Config& config, const FrontWindow& front) {
  WatchLock watch(app);
  auto result = classify_front(app, *watch, config, front);
  if (!result) return std::nullopt;
  return result->category;
}

std::vector<std::string> project_words(const Project& project) {
  std::vector<std::string> words;
  for (const std::string& k : project.keywords) words.push_back(to_lower(trim(k)));

  // The folder's last component, when it is a plain name.
  std::string_view last;
  // Walks the folder from its end, skipping empty and "." parts: "/work/Site/" and "/work/Site/."
  // both give "site". A last part of ".." adds no word.
  std::string_view folder = project.folder;
  while (!folder.empty()) {
    auto slash = folder.rfind('/');
    std::string_view part = slash == std::string_view::npos ? folder : folder.substr(slash + 1);
    folder = slash == std::string_view::npos ? std::string_view() : folder.substr(0, slash);
    if (part.empty() || part == ".") continue;
    last = part;
    break;
  }
  if (!last.empty() && last != "..") words.push_back(to_lower(last));

  // The host of the project's address.
  std::string_view url = project.url;
  if (auto at = url.find("://"); at != std::string_view::npos) {
    std::string_view rest = url.substr(at + 3);
    if (auto next = rest.find("://"); next != std::string_view::npos) rest = rest.substr(0, next);
    if (auto cut = rest.find_first_of(":/"); cut != std::string_view::npos) rest = rest.substr(0, cut);
    words.push_back(to_lower(rest));
  }

  // Only a word equal to the one just kept is dropped: "site", "site", "web", "site" becomes
  // "site", "web", "site".
  std::vector<std::string> out;
  for (std::string& w : words) {
    if (w.empty() || (!out.empty() && out.back() == w)) continue;
    out.push_back(std::move(w));
  }
  return out;
}

std::string host_of(std::string_view address) {
  std::string_view s = after_scheme(trim(address));
  if (auto cut = s.find_first_of("#/?"); cut != std::string_view::npos) s = s.substr(0, cut);
  if (auto at = s.rfind('@'); at != std::string_view::npos) s = s.substr(at + 1);
  if (auto colon = s.find(':'); colon != std::string_view::npos) s = s.substr(0, colon);
  std::string host = to_lower(s);
  if (host.starts_with("www.")) host.erase(0, 4);
  return host;
}

std::string page_path(std::string_view address) {
  std::string_view s = after_scheme(trim(address));
  auto slash = s.find('/');
  if (slash == std::string_view::npos) return {};
  return to_lower(s.substr(slash));
}

std::optional<Category> title_category(std::string_view title) {
  // The title is padded with a blank at each end, so a pattern with a leading or trailing blank
  // also matches a word at the title's start or end. The first pattern found wins.
  std::string text = " ";
  text += to_lower(title);
  text += ' ';
  for (const TitlePattern& row : title_patterns()) {
    for (std::string_view p : row.patterns)
      if (text.find(p) != std::string::npos) return row.category;
  }
  return std::nullopt;
}

bool looks_like_address(std::string_view t) {
  // The value must hold no blank and at most 2048 bytes. An http/https scheme or a "localhost"
  // prefix is then enough; otherwise the host part must end in a dot and two or more ASCII
  // letters. So "example.com/x" passes, while "v1.2" and "main.c" fail.
  if (t.empty() || t.size() > kMaxAddressBytes || t.find(' ') != std::string_view::npos) return false;
  if (t.starts_with("http://") || t.starts_with("https://") || t.starts_with("localhost")) return true;
  std::string_view host = t.substr(0, t.find_first_of("#/?"));
  auto dot = host.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string_view last = host.substr(dot + 1);
  return last.size() >= 2 && ascii_letters(last);
}

std::optional<std::string> find_address(Desktop& desktop, const Clock& clock, const AxElement& window,
                                        Duration budget) {
  struct Item {
    AxElement element;
    int depth;
  };
  std::deque<Item> queue;  // every reference in it is released when the search ends
  queue.push_back({window, 0});
  const Instant started = clock.uptime();
  for (int examined = 0; !queue.empty(); ++examined) {
    // Checked before each element: at most kMaxElements are examined, and the budget runs on the
    // uptime clock from the start of the search. Running out gives no address, even when one lies
    // further on.
    if (examined == kMaxElements || clock.uptime() - started >= budget) return std::nullopt;
    Item item = std::move(queue.front());
    queue.pop_front();
    // Each element answers within the messaging timeout or counts as missing.
    desktop.ax_set_messaging_timeout(item.element, kMessagingTimeoutSecs);
    AxResult role = desktop.ax_copy_attribute(item.element, kAxRole);
    const std::string* r = role.text();
    if (r && (*r == "AXTextField" || *r == "AXComboBox")) {
      AxResult value = desktop.ax_copy_attribute(item.element, kAxValue);
      if (const std::string* v = value.text(); v && looks_like_address(trim(*v))) return *v;
    }
    // Children of elements deeper than kMaxExpandDepth are not queued, so examined elements reach
    // depth kMaxExpandDepth + 1. A web area is never expanded, since the fields inside it belong
    // to the page.
    if (item.depth > kMaxExpandDepth || (r && *r == "AXWebArea")) continue;
    AxResult children = desktop.ax_copy_attribute(item.element, kAxChildren);
    if (const auto* list = children.elements()) {
      for (const AxElement& child : *list) queue.push_back({child, item.depth + 1});
    }
  }
  return std::nullopt;
}

}  // namespace quellmark
