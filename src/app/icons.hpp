// Application icons for the page's pickers: a bundle's icon converted once into a cache of
// PNG files in the data folder, answered as a PNG data URL.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace quellmark {

class Processes;

// How long the converter may take: the main thread waits for it, and during a session the
// watchdog needs that thread's heartbeat.
inline constexpr std::chrono::seconds kIconConvertLimit{10};

// The cache file name of a bundle path: every character that is not an ASCII letter or
// digit becomes one "_", then ".png" ("/Applications/Safari.app" -> "_Applications_Safari_app.png").
std::string icon_cache_name(std::string_view bundle_path);

// The name of the icon file a CFBundleIconFile value names (".icns" appended unless it ends
// so already); none for a value that could lead out of the bundle's Resources folder.
std::optional<std::string> icon_file_name(std::string_view value);

// "data:image/png;base64,..." of the bundle's icon, converted on first use; none on every
// failure (no bundle, no icon entry, a failed conversion, a cached file of 2000 bytes or less).
std::optional<std::string> app_icon(Processes& processes, const std::string& bundle_path);

}  // namespace quellmark
