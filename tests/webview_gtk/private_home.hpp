// The home of this test program: a temporary folder of its own (HOME points into it, the XDG
// folders are those under it) that goes once the program and every process it started have
// ended. What GTK and WebKit keep (the web views' caches and site data, settings) lands there
// and never in the user's home, so that two runs at once share nothing and a run leaves nothing
// behind.
#pragma once

#include <filesystem>

namespace quellmark::testing {

const std::filesystem::path& private_home();

}  // namespace quellmark::testing
