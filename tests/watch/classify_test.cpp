#include "focus/classify.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "focus/classify_tables.hpp"
#include "focus/sites.hpp"
#include "platform/fake_clock.hpp"
#include "watch/watch_fixture.hpp"

namespace quellmark {
namespace {

using testing::WatchApp;
using Id = SimulatedDesktop::ElementId;
constexpr Pid kChrome = 31;

Project project(std::string name, std::vector<std::string> keywords = {}, std::string folder = {},
                std::string url = {}) {
  Project p;
  p.name = std::move(name);
  p.keywords = std::move(keywords);
  p.folder = std::move(folder);
  p.url = std::move(url);
  return p;
}

struct Browser : ::testing::Test {
  WatchApp w;
  Config config;

  Browser() {
    w.sim.add_app(kChrome, "Google Chrome", "/Applications/Google Chrome.app");
    w.sim.set_front(kChrome);
  }
  Id window(const std::string& title) { return w.sim.add_window(kChrome, title); }

  std::optional<Classified> classify() {
    auto front = front_window(w.desktop);
    EXPECT_TRUE(front);
    WatchLock watch(w.app);
    return classify_front(w.app, *watch, config, *front);
  }
  double unsorted(const std::string& host) {
    WatchLock watch(w.app);
    auto it = watch->unsorted_secs.find(host);
    return it == watch->unsorted_secs.end() ? 0 : it->second;
  }
};

TEST_F(Browser, KnownVideoSiteAndItsPagesAboutAProject) {
  Id win = window("Watch Episode 3 - YouTube");
  w.sim.add_address_field(win, "youtube.com/watch?v=1");
  auto c = classify();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->label, "YouTube");
  EXPECT_EQ(c->category, Category::streaming);
  EXPECT_EQ(c->host, "youtube.com");

  // A project word of three letters or more in the title makes the page work; the label stays.
  config.projects = {project("Thesis", {"thesis"})};
  w.sim.set_title(win, "Thesis defence tips - Watch Episode 3 - YouTube");
  c = classify();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->category, Category::fine);
  EXPECT_EQ(c->label, "YouTube");

  config.projects = {project("AI", {"ai"})};  // two letters never count
  w.sim.set_title(win, "ai lecture - Watch Episode 3 - YouTube");
  EXPECT_EQ(classify()->category, Category::streaming);
}

TEST_F(Browser, AddressOutOfReachLeavesTheTitleAlone) {
  // Inside web content, and below depth 12: neither is an address the search finds.
  Id win = window("Casino night - Chrome");
  Id web = w.sim.add_element(win, "AXWebArea");
  w.sim.add_element(web, "AXTextField", "https://youtube.com/");
  w.sim.add_address_field(win, "https://deep.example.com/", 13);
  auto c = classify();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->category, Category::gambling);
  EXPECT_EQ(c->label, "Google Chrome");
  EXPECT_EQ(c->host, std::nullopt);

  w.sim.set_title(win, "Quiet page");  // nothing in the title either: no result at all
  EXPECT_FALSE(classify());

  Id other = window("Docs");
  w.sim.add_address_field(other, "docs.rs/serde", 12);  // examined at depth 12, so found
  auto found = classify();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->host, "docs.rs");
  EXPECT_EQ(found->category, Category::fine);
}

TEST_F(Browser, SameWindowAndTitleReusesTheLookup) {
  Id win = window("Some page");
  w.sim.add_address_field(win, "https://github.com/x");
  classify();
  auto front = front_window(w.desktop);
  w.desktop.reset();
  {
    WatchLock watch(w.app);
    auto c = classify_front(w.app, *watch, config, *front);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->host, "github.com");
  }
  EXPECT_EQ(w.desktop.ax_calls(), 0);

  w.sim.set_title(win, "Another tab");  // a new title is a new lookup
  classify();
  EXPECT_GT(w.desktop.ax_calls(), 0);
}

TEST_F(Browser, SlowTreeGivesUpWithinItsBudget) {
  FakeClock fake;  // the simulated calls take their time on it
  w.sim.attach_clock(&fake);
  Id win = window("Slow");
  Id group = w.sim.add_element(win, "AXGroup");
  for (int i = 0; i < 20; ++i) {
    Id child = w.sim.add_element(group, "AXGroup");
    w.sim.set_latency(child, "AXRole", std::chrono::milliseconds(400));
  }
  w.sim.add_address_field(win, "https://github.com/x", 4);
  auto front = front_window(w.desktop);
  Instant before = fake.uptime();
  EXPECT_EQ(find_address(w.desktop, fake, front->window), std::nullopt);
  EXPECT_LE(fake.uptime() - before, std::chrono::milliseconds(2500));

  // An element that does not answer costs half a second, not the default six.
  w.sim.set_latency(group, "AXChildren", std::chrono::seconds(5));
  before = fake.uptime();
  EXPECT_EQ(find_address(w.desktop, fake, front->window), "https://github.com/x");
  EXPECT_LE(fake.uptime() - before, std::chrono::milliseconds(500));
  w.sim.attach_clock(nullptr);
}

TEST_F(Browser, ElementLimitEndsTheSearch) {
  // The window, a group and its texts come before the field: with 797 texts the field is
  // the 800th element examined, with 798 it would be the 801st.
  for (int texts : {797, 798}) {
    Id win = window("Wide " + std::to_string(texts));
    Id group = w.sim.add_element(win, "AXGroup");
    for (int i = 0; i < texts; ++i) w.sim.add_element(group, "AXStaticText");
    w.sim.add_element(group, "AXTextField", "https://github.com/");
    auto front = front_window(w.desktop);
    auto found = find_address(w.desktop, w.clock, front->window);
    EXPECT_EQ(found.has_value(), texts == 797) << texts;
  }
  EXPECT_EQ(w.sim.live_references(), 0);  // every reference the searches took is released
}

TEST_F(Browser, UnknownHostIsCountedAndCheckedOnce) {
  std::atomic<bool> release{false};
  w.http.answer([&](const HttpRequest&) {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    HttpResponse r;
    r.status = 200;
    r.body = R"(<html><head><title>Casino Royale</title>
      <meta name="description" content="sportsbook, free spins"></head></html>)";
    return r;
  });
  Id win = window("Welcome");
  w.sim.add_address_field(win, "https://unknown-blog.net/post/1");
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(classify());
  EXPECT_DOUBLE_EQ(unsorted("unknown-blog.net"), 2.0);
  release = true;
  wait_site_checks(w.app);
  ASSERT_EQ(w.http.requests().size(), 1u);
  EXPECT_EQ(w.http.requests()[0].url, "https://unknown-blog.net/");

  auto file = w.home.get("sites.json");
  ASSERT_TRUE(file);
  EXPECT_EQ(*file,
            "{\n  \"unknown-blog.net\": {\n    \"category\": \"gambling\",\n    \"at\": 1750000000\n  }\n}");
  auto c = classify();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->category, Category::gambling);
  EXPECT_EQ(c->label, "unknown-blog.net");
  EXPECT_EQ(w.http.requests().size(), 1u);

  // A host without a dot is counted but never fetched.
  Id local = window("Intranet");
  w.sim.add_address_field(local, "http://intranet/home");
  EXPECT_FALSE(classify());
  wait_site_checks(w.app);
  EXPECT_DOUBLE_EQ(unsorted("intranet"), 0.5);
  EXPECT_EQ(w.http.requests().size(), 1u);
}

TEST_F(Browser, FailedCheckIsAskedAgainAfterAWeek) {
  w.http.answer_page(500, "<title>casino casino</title>");
  const std::uint64_t t = w.clock.now_secs();
  Id win = window("Page");
  w.sim.add_address_field(win, "https://odd-site.org/");
  classify();
  wait_site_checks(w.app);
  ASSERT_EQ(cached_site(w.app, "odd-site.org"), (Looked{std::nullopt, t}));

  struct Step {
    std::int64_t wall;
    std::size_t requests;
  } steps[] = {{static_cast<std::int64_t>(t) + 604'799, 1}, {static_cast<std::int64_t>(t) + 604'800, 2}};
  for (const Step& s : steps) {
    w.clock.set_wall_secs(s.wall);
    w.sim.set_title(win, "Page " + std::to_string(s.wall));
    classify();
    wait_site_checks(w.app);
    EXPECT_EQ(w.http.requests().size(), s.requests) << s.wall;
  }
}

TEST(SiteCacheFile, FutureVerdictCountsAsOldAndAnInvalidFileAsEmpty) {
  WatchApp w;
  w.home.put("sites.json", R"({"later.net": {"category": null, "at": 9999999999},
                                "games.net": {"category": "games", "at": 1}})");
  EXPECT_TRUE(due_for_recheck(9'999'999'999, w.clock.now_secs()));
  EXPECT_FALSE(due_for_recheck(w.clock.now_secs() - 604'799, w.clock.now_secs()));
  EXPECT_EQ(cached_site(w.app, "games.net"), (Looked{Category::games, 1}));

  for (const char* bad :
       {R"({"a.net": {"category": null}})", R"({"a.net": {"at": 1, "at": 2}})",
        R"({"a.net": {"category": "boring", "at": 1}})", R"({"a.net": {"at": "1"}})", R"([])", "{"}) {
    EXPECT_FALSE(load_sites(bad)) << bad;
  }
  auto ok = load_sites(R"({"a.net": {"at": 5, "extra": true}, "a.net": {"at": 6}})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->at("a.net"), (Looked{std::nullopt, 6}));
}

TEST(Applications, BundleCategoryThenNameTable) {
  WatchApp w;
  auto games_bundle = w.sim.make_bundle("/Applications/Music.app",
                                        {{"LSApplicationCategoryType", "public.app-category.Games"}});
  struct Case {
    std::optional<std::string> name;
    std::optional<std::string> bundle;
    std::optional<Category> category;
  } cases[] = {
      {"Music", games_bundle, Category::games},  // the bundle's word wins
      {"Music", std::nullopt, Category::music},
      {"Discord", std::nullopt, Category::social},
      {"Foo", "/Applications/Discord.app", Category::social},  // the second name matches
      {"Steam.exe", std::nullopt, Category::games},
      {"Code", std::nullopt, std::nullopt},
  };
  Config config;
  Pid pid = 50;
  for (const auto& c : cases) {
    w.sim.add_app(++pid, c.name, c.bundle);
    w.sim.set_front(pid);
    auto front = front_window(w.desktop);
    WatchLock watch(w.app);
    auto got = classify_front(w.app, *watch, config, *front);
    EXPECT_EQ(got ? std::optional(got->category) : std::nullopt, c.category) << c.name.value_or("");
    if (got) {
      EXPECT_EQ(got->label, c.name.value_or(""));
      EXPECT_EQ(got->host, std::nullopt);
    }
  }
}

TEST(Addresses, WhatCountsAsAnAddress) {
  struct Case {
    const char* value;
    bool ok;
  } cases[] = {{"docs.rs/x", true}, {"localhost:3000", true}, {"https://x", true}, {"example.com/a?b", true},
               {"a b.com", false},  {"intranet", false},      {"site.c0m", false}, {"x.com:8080", false},
               {"", false},         {"HTTPS://A.B", false},   {"a.b/c.de", false}};
  for (const auto& c : cases) EXPECT_EQ(looks_like_address(c.value), c.ok) << c.value;
  EXPECT_FALSE(looks_like_address(std::string(2040, 'a') + ".com/abcdef"));
}

TEST(Addresses, HostAndPath) {
  EXPECT_EQ(host_of("  HTTPS://user@www.Example.COM:8443/p?q#f "), "example.com");
  EXPECT_EQ(host_of("x.com"), "x.com");
  EXPECT_EQ(host_of("https://a.com/redirect?to=https://b.org/x"), "b.org");  // the last "://"
  EXPECT_EQ(host_of("http://"), "");
  EXPECT_EQ(page_path("https://www.nytimes.com/Games/Wordle?x=1"), "/games/wordle?x=1");
  EXPECT_EQ(page_path("nytimes.com"), "");
}

TEST(Tables, DomainRowsMatchWholeLabelsAndPaths) {
  WatchApp w;
  w.sim.add_app(kChrome, "Safari", "/Applications/Safari.app");
  w.sim.set_front(kChrome);
  Config config;
  config.watch.sites["filed.youtube.com"] = Category::fine;  // the user's filing comes first
  struct Case {
    const char* address;
    std::optional<Category> category;
    const char* label;
  } cases[] = {
      {"https://m.youtube.com/", Category::streaming, "YouTube"},
      {"https://music.youtube.com/", Category::music, "YouTube"},
      {"https://filed.youtube.com/", Category::fine, "YouTube"},
      {"https://notyoutube.com/", std::nullopt, ""},  // no subdomain, merely the same letters
      {"https://www.nytimes.com/games/wordle", Category::games, "nytimes.com"},
      {"https://www.nytimes.com/section/world", Category::news, "nytimes.com"},
      {"https://mail.google.com/", Category::fine, "mail.google.com"},
      {"http://localhost:5173/", Category::fine, "localhost"},
  };
  for (const auto& c : cases) {
    Id win = w.sim.add_window(kChrome, std::string("tab ") + c.address);
    w.sim.add_address_field(win, c.address);
    auto front = front_window(w.desktop);
    WatchLock watch(w.app);
    auto got = classify_front(w.app, *watch, config, *front);
    EXPECT_EQ(got ? std::optional(got->category) : std::nullopt, c.category) << c.address;
    EXPECT_EQ(got ? got->label : "", c.label) << c.address;
  }
}

TEST(Tables, CountsAndOrder) {
  std::vector<std::pair<Category, int>> groups;
  for (const DomainRow& row : known_domains()) {
    if (groups.empty() || groups.back().first != row.category) groups.push_back({row.category, 0});
    ++groups.back().second;
  }
  using C = Category;
  EXPECT_THAT(groups, ::testing::ElementsAre(
                          std::pair(C::music, 11), std::pair(C::streaming, 35), std::pair(C::social, 26),
                          std::pair(C::games, 26), std::pair(C::gambling, 20), std::pair(C::shopping, 20),
                          std::pair(C::news, 19), std::pair(C::adult, 8), std::pair(C::fine, 58)));
  EXPECT_EQ(display_names().size(), 11u);
  EXPECT_EQ(display_names().front().name, "YouTube");
}

TEST(Titles, CategoryByWording) {
  struct Case {
    const char* title;
    std::optional<Category> category;
  } cases[] = {{"Episode 4 online", Category::streaming},
               {"Watch Free Movies", Category::streaming},
               {"Our odds today", Category::gambling},
               {"odds", Category::gambling},
               {"Oddsmaker", std::nullopt},
               {"Free Spins and a Jackpot", Category::gambling},
               {"PLAY NOW", Category::games},
               {"anime", Category::streaming},
               {"animated", std::nullopt},
               {"", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(title_category(c.title), c.category) << c.title;
}

TEST(ProjectWords, KeywordsFolderAndHost) {
  struct Case {
    Project project;
    std::vector<std::string> words;
  } cases[] = {
      {project("T", {" Draft ", "draft"}, "/Users/me/Thesis/", "https://Docs.Example.com:8080/x"),
       {"draft", "thesis", "docs.example.com"}},
      {project("T", {""}, "/", "example.com"), {}},
      {project("T", {}, "../..", "a://b://c"), {"b"}},
      {project("T", {"src", "x", "src"}, "./src/."), {"src", "x", "src"}},
      {project("T", {"ÉTUDE"}, "ÄRGER"), {"étude", "ärger"}},
  };
  for (const auto& c : cases) EXPECT_EQ(project_words(c.project), c.words) << c.project.folder;
}

TEST(Browsers, BuiltInNamesAndTheDesk) {
  EXPECT_TRUE(is_browser({}, {"Firefox.exe"}));
  EXPECT_TRUE(is_browser({}, {"Foo", "Google Chrome"}));
  EXPECT_FALSE(is_browser({}, {"Code"}));
  EXPECT_TRUE(is_browser({AppRef{"Lynx", "lynx", ""}}, {"LYNX"}));
}

}  // namespace
}  // namespace quellmark
