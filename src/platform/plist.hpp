// Application bundles' Contents/Info.plist (XML or binary property lists).
#pragma once

#include <map>
#include <optional>
#include <string>

namespace quellmark {

// The text value of `key` in `<bundle_path>/Contents/Info.plist`. Absent when the file is
// missing or unreadable, is not a property list, its root is not a dictionary, or the
// entry is missing or not a string.
std::optional<std::string> info_plist_string(const std::string& bundle_path, const std::string& key);

// Writes `<bundle_path>/Contents/Info.plist` (XML) with the given string entries, creating
// the folders. For tests and the simulated desktop's bundles. False on failure.
bool write_info_plist(const std::string& bundle_path, const std::map<std::string, std::string>& entries);

}  // namespace quellmark
