// What the user is looking at, and what kind of thing it is.
//
// `front_window` samples the frontmost application and its focused window through the
// desktop's Accessibility calls. `classify_front` puts it into a category: for a browser by
// the page's host (the user's own filing, the built-in domain table, the window title, then
// the page check's cached verdict), for any other application by its bundle's declared
// category or a table of application names. The result's label is what the distraction log
// counts and the cards show. Hosts nothing can place are collected in the watch state for
// the settings view.
//
// Sampling and classifying run on the watch thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.hpp"
#include "focus/watch_state.hpp"
#include "platform/clock.hpp"
#include "platform/desktop.hpp"

namespace quellmark {

struct App;

// One sample of the front item.
struct FrontWindow {
  AxElement window;                  // the focused window; null when it has none or Accessibility refuses
  std::vector<std::string> names;    // the application's identity names
  std::string name;                  // its display name
  std::string path;                  // its bundle's path; empty when it has none
  std::string title;                 // the window's title; empty without a window or a text title
  std::optional<Category> category;  // absent when sampled; the session branch may fill it
  Pid pid = 0;
};

// The result of a classification.
struct Classified {
  std::string label;  // a known service's name, else the host; the application's name for an app
  Category category = Category::fine;
  std::optional<std::string> host;  // absent for an application and for a page known by its title only
};

// The frontmost application and its focused window; absent when nothing is in front.
std::optional<FrontWindow> front_window(Desktop& desktop);

// The text with every trailing ".exe" removed.
std::string strip_exe(std::string_view text);

// True when one of the names (lower-cased, ".exe" removed) is a known browser, or one of
// the configured browser applications matches them.
bool is_browser(const std::vector<AppRef>& browsers, const std::vector<std::string>& names);

// Classifies the sample. The caller holds the watch lock (`watch` is its record).
std::optional<Classified> classify_front(App& app, WatchData& watch, const Config& config,
                                         const FrontWindow& front);

// Takes the watch lock, classifies and gives the category alone.
std::optional<Category> classify_locked(App& app, const Config& config, const FrontWindow& front);

// The lower-case words that tie a window to the project: its keywords, its folder's name
// and its address's host, without empties and without a word repeating the one before it.
std::vector<std::string> project_words(const Project& project);

// The bare lower-case host of an address: no scheme, user, port, path, query or "www.".
std::string host_of(std::string_view address);

// The lower-case path of an address from its first "/" (query and fragment included), or "".
std::string page_path(std::string_view address);

// The category the window title's wording suggests, if any.
std::optional<Category> title_category(std::string_view title);

// Whether an address field's value (trimmed) looks like an address.
bool looks_like_address(std::string_view trimmed);

// Searches the window's element tree breadth-first for the address field's value: at most
// 800 elements and depth 12, never into web content, and for at most `budget` of the
// clock's time, so a slow application cannot hold the watch for long.
std::optional<std::string> find_address(Desktop& desktop, const Clock& clock, const AxElement& window,
                                        Duration budget = std::chrono::seconds(2));

}  // namespace quellmark
