/*
 * Decides what to do about the window in front during a session. `judge_front` tries its steps in
 * order and the first that decides wins: system applications and always-allowed applications pass;
 * an application with no role in the mode is hidden with no grace. Otherwise the trimmed,
 * lowercased title is checked against the project's words or, for browsers, against distraction
 * categories or words. An empty `Verdict` means no action. A warning carries its message and a
 * grace in seconds.
 */
#include "focus/verdict.hpp"

#include <algorithm>
#include <optional>

#include "base/text.hpp"
#include "focus/desktop_control.hpp"
#include "focus/session.hpp"

namespace quellmark {

namespace {

// These are compared against titles that are already trimmed and lowercased.
constexpr std::string_view kPlaceholders[] = {
    "new tab",  "mozilla firefox",      "firefox", "google chrome", "microsoft edge", "safari",
    "untitled", "problem loading page", "loading", "start page"};

// This list is consulted only when the page's category is unknown.
constexpr std::string_view kDistractionWords[] = {"youtube",  "instagram", "facebook",    "tiktok", "reddit",
                                                  "netflix",  "twitch",    "/ x",         "on x:",  "twitter",
                                                  "snapchat", "pinterest", "prime video", "disney+"};

constexpr std::size_t kShownChars = 48;
constexpr std::uint64_t kEditorGraceSecs = 2;
constexpr std::uint64_t kBrowserGraceSecs = 10;
constexpr std::uint64_t kDistractionGraceSecs = 3;

// “{}” with typographic quotes.
std::string quoted(std::string_view shown) {
  return "\u201C" + std::string(shown) + "\u201D";
}

// When a category is known, the configured watch list alone decides, and `fine` never counts.
// Without one, the title words decide.
bool is_distraction(const Config& config, const std::optional<Category>& category, std::string_view lower) {
  if (!category) return names_distraction(lower);
  if (*category == Category::fine) return false;
  const auto& watched = config.watch.categories;
  return std::find(watched.begin(), watched.end(), *category) != watched.end();
}

}  // namespace

bool is_placeholder_title(std::string_view lower) {
  for (std::string_view p : kPlaceholders) {
    if (lower == p) return true;
    // The prefix must be followed by a space. So "new tab - x" matches, while "loadingx" does not.
    if (lower.size() > p.size() && lower.starts_with(p) && lower[p.size()] == ' ') return true;
  }
  return false;
}

bool names_distraction(std::string_view lower) {
  for (std::string_view w : kDistractionWords)
    if (lower.find(w) != std::string_view::npos) return true;
  return false;
}

// Steps whole code points, so a multi-byte character is never cut. Asking for 48 from a shorter
// text returns all of it.
std::string_view first_chars(std::string_view text, std::size_t n) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < n && pos < text.size(); ++i) (void)next_code_point(text, pos);
  return text.substr(0, pos);
}

Verdict judge_front(const Config& config, const Project& project, Mode mode, const FrontWindow& front) {
  using Kind = Verdict::Kind;
  // 1, 2: the system's own applications and the ones the user always allows.
  for (const std::string& n : front.names)
    if (is_system_app(n)) return {};
  for (const AppRef& ref : config.desk.always_allowed)
    if (app_matches(ref, front.names)) return {};

  // 3: the application's role in this mode; none means it has no business here.
  std::optional<Role> role;
  for (const auto& [r, ref] : role_apps(config, mode)) {
    if (app_matches(ref, front.names)) {
      role = r;
      break;
    }
  }
  // No role means the hide comes at once, with a grace of 0.
  if (!role) return {Kind::hide, front.name + " isn't part of " + mode_label(mode), 0};

  // 4: an empty page or no window at all says nothing.
  const std::string_view trimmed = trim(front.title);
  const std::string lower = to_lower(trimmed);
  // An empty or placeholder title gives no verdict at all, even in a distraction-prone browser.
  if (lower.empty() || is_placeholder_title(lower)) return {};

  // 5-7.
  const std::vector<std::string> words = project_words(project);
  // A project with no words counts as matching. An editor is then never warned.
  const bool has_word = words.empty() || std::any_of(words.begin(), words.end(), [&](const std::string& w) {
                          return lower.find(w) != std::string::npos;
                        });
  // The message quotes the title in its own case, up to 48 characters.
  const std::string shown = quoted(first_chars(trimmed, kShownChars));
  const std::string off_project = shown + " isn't " + project.name;

  switch (*role) {
    case Role::editor:
      if (has_word) return {};
      return {Kind::warn, off_project, kEditorGraceSecs};
    case Role::browser:
    case Role::reader: {
      const auto& browsers = config.desk.roles.browser;
      // A `reader` or `browser` application that is not also listed among the browser refs is let
      // through.
      if (std::none_of(browsers.begin(), browsers.end(),
                       [&](const AppRef& ref) { return app_matches(ref, front.names); })) {
        return {};
      }
      // Planning mode, or a project with no words, skips the word check. Only the distraction test
      // applies then.
      if (mode != Mode::planning && !words.empty()) {
        if (has_word) return {};
        return {Kind::warn, off_project, kBrowserGraceSecs};
      }
      if (!is_distraction(config, front.category, lower)) return {};
      return {Kind::warn, shown + " is a distraction while " + to_lower(mode_label(mode)),
              kDistractionGraceSecs};
    }
    case Role::notes:
    case Role::ai:
      return {};
  }
  // A role value outside the cases above also yields no verdict.
  return {};
}

}  // namespace quellmark
