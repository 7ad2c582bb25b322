// The fixed tables of the classification. Rows are tried in their order; the first match
// wins.
#pragma once

#include <span>
#include <string_view>

#include "config/config.hpp"

namespace quellmark {

// A known site: a domain, optionally followed by a path ("example.com/games") that only
// that section of the site matches.
struct DomainRow {
  std::string_view site;
  Category category;
};
// Grouped by category: music, streaming, social, games, gambling, shopping, news, adult,
// fine. Music comes first, so a music service on a subdomain of a video site counts as music.
std::span<const DomainRow> known_domains();

// The display names of well-known services (the label a page of theirs is counted under).
// The first row is the video site whose pages about a project count as fine.
struct DisplayName {
  std::string_view domain;
  std::string_view name;
};
std::span<const DisplayName> display_names();

// Browsers by their lower-case application names.
std::span<const std::string_view> browser_names();

// Lower-case application names with their category.
struct AppNameRow {
  std::string_view name;
  Category category;
};
std::span<const AppNameRow> app_names();

// Phrases of window titles (blanks included) per category.
struct TitlePattern {
  Category category;
  std::span<const std::string_view> patterns;
};
std::span<const TitlePattern> title_patterns();

}  // namespace quellmark
