// The home of this test program: a temporary folder of its own (HOME and the XDG folders point
// into it) that goes when the program ends. What GTK and WebKit keep (the web views' caches and
// site data, settings) lands there and never in the user's home, so that two runs at once share
// nothing and a run leaves nothing behind.
#pragma once

#include <filesystem>

namespace quellmark::testing {

const std::filesystem::path& private_home();

}  // namespace quellmark::testing
