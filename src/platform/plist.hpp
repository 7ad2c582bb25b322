// Application bundles on disk: the name their path gives them, and their Contents/Info.plist
// (XML or binary property lists).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quellmark {

// The last component of a path without its extension ("/A/Foo.app" -> "Foo"); a leading
// dot starts no extension (".app" stays ".app"); trailing slashes are ignored.
std::string file_stem(std::string_view path);

// The text value of `key` in `<bundle_path>/Contents/Info.plist`. Absent when the file is
// missing or unreadable, is not a property list, its root is not a dictionary, or the
// entry is missing or not a string.
std::optional<std::string> info_plist_string(const std::string& bundle_path, const std::string& key);

// Writes `<bundle_path>/Contents/Info.plist` (XML) with the given string entries, creating
// the folders. For tests and the simulated desktop's bundles. False on failure.
bool write_info_plist(const std::string& bundle_path, const std::map<std::string, std::string>& entries);

}  // namespace quellmark
