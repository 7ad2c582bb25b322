/*
 * Turns a PNG file, or the PNG images inside an icns container, into a PNG no larger than a given
 * side. The source is size-checked and read whole. Candidates are kept as pointers into that one
 * buffer, each is decoded to RGBA through libpng's simplified API, and the one with the most
 * pixels wins. Only when a side exceeds the limit is it shrunk by box averaging, and then it is
 * written with png_image_write_to_file.
 */
#include "platform/png_resize.hpp"

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "base/files.hpp"

namespace quellmark {

namespace {

constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::size_t kMaxSourceBytes = 64 * 1024 * 1024;

bool is_png(const unsigned char* p, std::size_t n) {
  return n >= 8 && std::memcmp(p, kPngSignature, 8) == 0;
}

std::uint32_t be32(const unsigned char* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

struct Rgba {
  std::uint32_t width = 0, height = 0;
  std::vector<unsigned char> pixels;  // 4 bytes per pixel
};

std::optional<Rgba> decode(const unsigned char* data, std::size_t size) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  // From here libpng holds state for the image, so each early return after a successful begin_read
  // calls png_image_free.
  if (!png_image_begin_read_from_memory(&image, data, size)) return std::nullopt;
  // With the format set before finish_read, libpng converts any colour type or bit depth to 8-bit
  // RGBA, and PNG_IMAGE_SIZE then sizes the buffer as width × height × 4 bytes.
  image.format = PNG_FORMAT_RGBA;
  // Refuse absurd dimensions before allocating.
  if (image.width == 0 || image.height == 0 || image.width > 8192 || image.height > 8192) {
    png_image_free(&image);
    return std::nullopt;
  }
  Rgba out;
  out.width = image.width;
  out.height = image.height;
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return out;
}

// Area-averaging downscale (premultiplied by alpha so transparent edges do not darken).
Rgba shrink(const Rgba& src, std::uint32_t w, std::uint32_t h) {
  Rgba dst;
  dst.width = w;
  dst.height = h;
  dst.pixels.assign(std::size_t(w) * h * 4, 0);
  for (std::uint32_t y = 0; y < h; ++y) {
    // Source rows [y0, y1) feed output row y, and y1 is at least y0 + 1 so that every output pixel
    // reads at least one source pixel. Example: 10 source rows into 4, y = 1 gives y0 = 10/4 = 2
    // and y1 = 20/4 = 5, so rows 2 to 4.
    const std::uint32_t y0 = std::uint64_t(y) * src.height / h;
    const std::uint32_t y1 = std::max<std::uint32_t>(y0 + 1, std::uint64_t(y + 1) * src.height / h);
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint32_t x0 = std::uint64_t(x) * src.width / w;
      const std::uint32_t x1 = std::max<std::uint32_t>(x0 + 1, std::uint64_t(x + 1) * src.width / w);
      double r = 0, g = 0, b = 0, a = 0;
      std::uint64_t n = 0;
      for (std::uint32_t sy = y0; sy < y1; ++sy) {
        for (std::uint32_t sx = x0; sx < x1; ++sx) {
          const unsigned char* p = &src.pixels[(std::size_t(sy) * src.width + sx) * 4];
          const double alpha = p[3] / 255.0;
          r += p[0] * alpha;
          g += p[1] * alpha;
          b += p[2] * alpha;
          a += p[3];
          ++n;
        }
      }
      unsigned char* q = &dst.pixels[(std::size_t(y) * w + x) * 4];
      const double mean_a = a / n;
      // The colours were weighted by alpha/255, so multiplying by 255 / summed alpha gives the
      // alpha-weighted mean colour. A fully transparent block gets norm 0 and becomes black with
      // alpha 0.
      const double norm = a > 0 ? 255.0 / a : 0;
      q[0] = static_cast<unsigned char>(std::clamp(r * norm + 0.5, 0.0, 255.0));
      q[1] = static_cast<unsigned char>(std::clamp(g * norm + 0.5, 0.0, 255.0));
      q[2] = static_cast<unsigned char>(std::clamp(b * norm + 0.5, 0.0, 255.0));
      q[3] = static_cast<unsigned char>(std::clamp(mean_a + 0.5, 0.0, 255.0));
    }
  }
  return dst;
}

}  // namespace

bool convert_icon_to_png(const std::string& source, const std::string& target, int max_side) {
  if (max_side <= 0) return false;
  std::error_code ec;
  auto size = std::filesystem::file_size(source, ec);
  if (ec || size == 0 || size > kMaxSourceBytes) return false;
  const auto file = read_file(source, nullptr, kAnyRegularFile);
  if (!file) return false;
  const auto* data = reinterpret_cast<const unsigned char*>(file->data());
  const std::size_t data_size = file->size();

  // Candidate PNG images: the file itself, or the PNG-bearing entries of an icon container.
  std::vector<std::pair<const unsigned char*, std::size_t>> images;
  if (is_png(data, data_size)) {
    images.emplace_back(data, data_size);
  } else if (data_size >= 8 && std::memcmp(data, "icns", 4) == 0) {
    // The container's own length field is capped at the bytes actually read, so the walk stays
    // inside the buffer.
    const std::size_t total = std::min<std::size_t>(be32(data + 4), data_size);
    std::size_t pos = 8;
    while (pos + 8 <= total) {
      const std::size_t len = be32(data + pos + 4);
      // An entry shorter than its 8-byte header would never advance pos, and one running past the
      // end would leave the buffer; either ends the walk, and the PNGs found so far are kept.
      if (len < 8 || pos + len > total) break;
      // Each payload follows a 4-byte type and a 4-byte length. Only payloads that start with the
      // PNG signature are kept, so other icon encodings are skipped.
      if (is_png(data + pos + 8, len - 8)) images.emplace_back(data + pos + 8, len - 8);
      pos += len;
    }
  }

  std::optional<Rgba> best;
  for (const auto& [p, n] : images) {
    auto img = decode(p, n);
    if (img &&
        (!best || std::uint64_t(img->width) * img->height > std::uint64_t(best->width) * best->height)) {
      best = std::move(img);
    }
  }
  if (!best) return false;

  const std::uint32_t side = static_cast<std::uint32_t>(max_side);
  if (best->width > side || best->height > side) {
    std::uint32_t w, h;
    // The longer side becomes max_side, and the other is scaled and rounded by adding half the
    // divisor. Example: 1024×512 with max_side 256 gives w = 256 and h = (512·256 + 512) / 1024 =
    // 128.
    if (best->width >= best->height) {
      w = side;
      h = std::max<std::uint32_t>(
          1, std::uint32_t((std::uint64_t(best->height) * side + best->width / 2) / best->width));
    } else {
      h = side;
      w = std::max<std::uint32_t>(
          1, std::uint32_t((std::uint64_t(best->width) * side + best->height / 2) / best->height));
    }
    best = shrink(*best, w, h);
  }

  png_image out;
  std::memset(&out, 0, sizeof out);
  out.version = PNG_IMAGE_VERSION;
  out.width = best->width;
  out.height = best->height;
  out.format = PNG_FORMAT_RGBA;
  if (!png_image_write_to_file(&out, target.c_str(), 0, best->pixels.data(), 0, nullptr)) {
    std::filesystem::remove(target, ec);
    return false;
  }
  return true;
}

}  // namespace quellmark
