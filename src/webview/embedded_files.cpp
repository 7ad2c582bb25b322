/*
 * Serves the compiled-in Brotli tables. A request path is normalised, matched against the entries
 * by exact string, decompressed into a buffer of the recorded size and given a content type by its
 * extension. find_asset drives the other two functions.
 */
#include "webview/embedded_files.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <cstring>

namespace quellmark {

std::string mime_type_for(std::string_view path) {
  auto slash = path.rfind('/');
  // The extension comes from the last path component only, so "/a.b/c" has none and falls to
  // octet-stream; it is lowercased, so "LOGO.PNG" gets image/png.
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  std::string ext;
  if (dot != std::string_view::npos) {
    for (char c : name.substr(dot + 1)) ext.push_back(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
  }
  static constexpr std::pair<const char*, const char*> kTypes[] = {
      {"html", "text/html"},       {"htm", "text/html"},         {"js", "text/javascript"},
      {"mjs", "text/javascript"},  {"css", "text/css"},          {"json", "application/json"},
      {"map", "application/json"}, {"png", "image/png"},         {"svg", "image/svg+xml"},
      {"ico", "image/x-icon"},     {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},        {"webp", "image/webp"},       {"woff", "font/woff"},
      {"woff2", "font/woff2"},     {"ttf", "font/ttf"},          {"otf", "font/otf"},
      {"txt", "text/plain"},       {"wasm", "application/wasm"}, {"webmanifest", "application/manifest+json"},
  };
  for (auto [e, type] : kTypes) {
    if (ext == e) return type;
  }
  return "application/octet-stream";
}

std::string normalise_request_path(std::string_view path) {
  // The query and fragment are cut first, so "/?x=1" becomes "/" and then "/index.html"; "app.js"
  // gains a leading slash. Nothing else is rewritten, so "/a/../b" matches only an entry spelled
  // that way.
  auto cut = path.find_first_of("?#");
  if (cut != std::string_view::npos) path = path.substr(0, cut);
  if (path.empty() || path == "/") return "/index.html";
  std::string out;
  if (!path.starts_with('/')) out.push_back('/');
  out.append(path);
  return out;
}

std::optional<Asset> find_asset(std::span<const EmbeddedFile> files, std::string_view request_path) {
  std::string path = normalise_request_path(request_path);
  auto it = std::find_if(files.begin(), files.end(), [&](const EmbeddedFile& f) { return path == f.path; });
  if (it == files.end()) return std::nullopt;
  Asset asset;
  asset.mime = mime_type_for(path);
  // The buffer is sized to the recorded plain size, and decoded carries that capacity in and the
  // written length out; a failed or short decode returns none rather than partial bytes.
  asset.bytes.resize(it->plain_size);
  size_t decoded = it->plain_size;
  if (BrotliDecoderDecompress(it->compressed_size, it->data, &decoded, asset.bytes.data()) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      decoded != it->plain_size) {
    return std::nullopt;
  }
  return asset;
}

}  // namespace quellmark
