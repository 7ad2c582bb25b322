// The page's files, compiled into the program Brotli-compressed by the build (a generated
// table, see src/webview/tools/embed_files.cpp), and looked up by exact request path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quellmark {

struct EmbeddedFile {
  const char* path;  // request path, beginning with "/"
  const std::uint8_t* data;
  std::size_t compressed_size;
  std::size_t plain_size;
};

// The generated tables.
std::span<const EmbeddedFile> embedded_web_files();
std::span<const EmbeddedFile> embedded_icon_files();

// One answered request.
struct Asset {
  std::string mime;
  std::vector<std::uint8_t> bytes;
};

// The content type served for a path, by its extension ("text/javascript" for modules).
std::string mime_type_for(std::string_view path);

// Strips the query and fragment of a request path; "/" and "" become "/index.html".
std::string normalise_request_path(std::string_view path);

// The file at exactly that request path (after normalising), decompressed; none for any
// other path or when the stored bytes do not decompress to their recorded size.
std::optional<Asset> find_asset(std::span<const EmbeddedFile> files, std::string_view request_path);

}  // namespace quellmark
