// The judgement of the front item during a session: let it be, hide its application, or
// warn about its window and move it away after a grace period.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "config/config.hpp"
#include "focus/classify.hpp"

namespace quellmark {

struct Verdict {
  enum class Kind { pass, hide, warn };
  Kind kind = Kind::pass;
  std::string text;         // the banner's text (hide, warn)
  std::uint64_t grace = 0;  // whole seconds a warned window may stay in front
};

// Judges the sample for a session of `mode` on `project` with the settings `config`. The
// sample's `category` is the classification's (absent when none was made).
Verdict judge_front(const Config& config, const Project& project, Mode mode, const FrontWindow& front);

// The trimmed, lower-cased title is one of a browser's empty-page titles (or one of them
// followed by a blank and more).
bool is_placeholder_title(std::string_view lower);

// The trimmed, lower-cased title names a well-known distraction.
bool names_distraction(std::string_view lower);

// The first `n` characters (code points) of the text.
std::string_view first_chars(std::string_view text, std::size_t n);

}  // namespace quellmark
