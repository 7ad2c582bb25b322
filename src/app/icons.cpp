/*
 * Turns an application bundle's icon into a PNG data URL. app_icon reads the bundle's
 * CFBundleIconFile entry, vets it with icon_file_name, and converts that Resources file with sips
 * into a cache file named by icon_cache_name. Conversion runs only when the cache file is absent,
 * so later calls reuse it. Both a fresh and a cached file must pass the same size floor before
 * they are encoded.
 */
#include "app/icons.hpp"

#include "app/base64.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "base/files.hpp"
#include "base/text.hpp"
#include "platform/plist.hpp"
#include "platform/processes.hpp"

namespace quellmark {

namespace {

namespace fs = std::filesystem;

// The floor is checked on every read, and a file under it is not removed, so a small cached file
// keeps answering none on later calls.
constexpr std::size_t kSmallestIcon = 2001;  // smaller files are placeholders, not icons

bool ascii_alnum(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string data_url(const std::string& png) {
  return "data:image/png;base64," + base64_encode(png);
}

// Converts into a private file first and moves it into the cache only after a successful
// run, so that a failed or killed conversion never leaves a broken icon cached for good.
bool convert(Processes& processes, const std::string& source, const fs::path& target) {
  std::string name = ".";
  name += target.filename().string();
  name += ".XXXXXX";
  std::string temp = (target.parent_path() / name).string();
  // mkstemp replaces the six X's in the buffer itself, so temp must be writable; the descriptor is
  // closed at once because sips writes by path.
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  ::close(fd);
  RunOptions options;
  options.time_limit = kIconConvertLimit;
  const ProcessResult run =
      processes.run("/usr/bin/sips", {"-s", "format", "png", "-Z", "96", source, "--out", temp}, options);
  bool done = false;
  if (run.success()) {
    auto bytes = read_file(temp);
    // The output is read back and written anew, so target is written only when the whole PNG was
    // read.
    done = bytes && write_file_atomic(target, *bytes).ok();
  }
  std::error_code ec;
  // Runs on both success and failure; the error code keeps a failed removal from throwing.
  fs::remove(temp, ec);
  return done;
}

}  // namespace

std::string icon_cache_name(std::string_view bundle_path) {
  std::string out;
  // Walks by code point, so a multi-byte character yields one '_' rather than one per byte.
  for (std::size_t pos = 0; pos < bundle_path.size();) {
    const char32_t c = next_code_point(bundle_path, pos);
    out.push_back(ascii_alnum(c) ? static_cast<char>(c) : '_');
  }
  return out + ".png";
}

std::optional<std::string> icon_file_name(std::string_view value) {
  // A name that climbs out of Resources would convert any file the user can read.
  if (value.empty() || value.find('/') != std::string_view::npos ||
      value.find("..") != std::string_view::npos || value.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  std::string name(value);
  if (!name.ends_with(".icns")) name += ".icns";
  return name;
}

std::optional<std::string> app_icon(Processes& processes, const std::string& bundle_path) {
  if (bundle_path.empty() || bundle_path.find('\0') != std::string::npos) return std::nullopt;
  const auto entry = info_plist_string(bundle_path, "CFBundleIconFile");
  if (!entry) return std::nullopt;
  const auto icon = icon_file_name(*entry);
  if (!icon) return std::nullopt;
  const std::string source = bundle_path + "/Contents/Resources/" + *icon;
  const fs::path folder = data_dir() / "icons";
  const fs::path target = folder / icon_cache_name(bundle_path);

  struct stat info;
  // Any stat failure counts as a missing cache file and leads to a conversion.
  if (::stat(target.c_str(), &info) != 0) {
    if (!ensure_data_dir().ok() || !create_dirs(folder).ok()) return std::nullopt;
    if (!convert(processes, source, target)) return std::nullopt;
  }
  const auto png = read_file(target);
  if (!png || png->size() < kSmallestIcon) return std::nullopt;
  return data_url(*png);
}

}  // namespace quellmark
