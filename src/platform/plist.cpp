/*
 * Derives an application's name from its bundle path, and reads or writes string entries of the
 * bundle's Contents/Info.plist through libplist. Reading checks the file's size before loading it
 * whole, parses it and hands the root node to a unique_ptr so that every early return frees it.
 * Writing builds a dictionary of string nodes and turns it into XML text, and only then creates
 * the Contents folder and truncates the target file.
 */
#include "platform/plist.hpp"

#include <plist/plist.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "base/files.hpp"

namespace quellmark {

namespace {

struct PlistDeleter {
  void operator()(void* p) const { plist_free(static_cast<plist_t>(p)); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// Info.plist files are small; a file far larger than any real one is not read whole.
constexpr std::uintmax_t kMaxPlistBytes = 16 * 1024 * 1024;

}  // namespace

// Trailing slashes are dropped but a lone "/" is kept (size > 1), so "/" leaves an empty last
// component and an empty result; "/A/Foo.app/" gives "Foo".
std::string file_stem(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (last.empty() || last == "." || last == "..") return {};
  const auto dot = last.rfind('.');
  // Only the last dot splits: "a.b.c" gives "a.b".
  if (dot != std::string_view::npos && dot > 0) last = last.substr(0, dot);
  return std::string(last);
}

std::optional<std::string> info_plist_string(const std::string& bundle_path, const std::string& key) {
  const std::filesystem::path file = std::filesystem::path(bundle_path) / "Contents" / "Info.plist";
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  auto size = std::filesystem::file_size(file, ec);
  if (ec || size == 0 || size > kMaxPlistBytes) return std::nullopt;
  auto data = read_file(file, nullptr, kAnyRegularFile);
  if (!data) return std::nullopt;

  plist_t raw = nullptr;
  plist_from_memory(data->data(), static_cast<uint32_t>(data->size()), &raw);
  // Wrapped before any check, so the node is freed on every return below, the non-dictionary case
  // included.
  PlistPtr root(raw);
  if (!root || plist_get_node_type(raw) != PLIST_DICT) return std::nullopt;
  plist_t item = plist_dict_get_item(raw, key.c_str());
  if (item == nullptr || plist_get_node_type(item) != PLIST_STRING) return std::nullopt;
  char* value = nullptr;
  plist_get_string_val(item, &value);
  if (value == nullptr) return std::nullopt;
  std::string out(value);
  std::free(value);
  return out;
}

bool write_info_plist(const std::string& bundle_path, const std::map<std::string, std::string>& entries) {
  PlistPtr dict(plist_new_dict());
  for (const auto& [k, v] : entries)
    plist_dict_set_item(static_cast<plist_t>(dict.get()), k.c_str(), plist_new_string(v.c_str()));
  char* xml = nullptr;
  uint32_t len = 0;
  plist_to_xml(static_cast<plist_t>(dict.get()), &xml, &len);
  if (xml == nullptr) return false;
  std::string text(xml, len);
  plist_to_xml_free(xml);

  const std::filesystem::path dir = std::filesystem::path(bundle_path) / "Contents";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return false;
  // trunc replaces any earlier Info.plist; the stream state read after close() includes the final
  // flush.
  std::ofstream out(dir / "Info.plist", std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  return static_cast<bool>(out);
}

}  // namespace quellmark
