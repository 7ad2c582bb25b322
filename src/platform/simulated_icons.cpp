// Icons for the simulated desktop's installed applications. Each application gets a
// rounded square in a colour of its own with a fine grain, so that icons tell apps apart
// in the pickers and, like real artwork, still weigh a few kilobytes once shrunk.
#include <png.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/files.hpp"
#include "platform/simulated_desktop_internal.hpp"

namespace quellmark::sim_detail {

namespace {

constexpr std::uint32_t kSide = 128;

std::uint32_t fnv1a(std::string_view text) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : text) h = (h ^ c) * 16777619u;
  return h;
}

void put_be32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xff));
}

std::vector<unsigned char> draw(std::string_view seed) {
  std::uint32_t state = fnv1a(seed) | 1u;
  const double hue = (state % 360) / 60.0;
  // HSV with full saturation and a mid value.
  const double c = 0.55, x = c * (1 - std::fabs(std::fmod(hue, 2.0) - 1)), m = 0.25;
  double r = 0, g = 0, b = 0;
  switch (static_cast<int>(hue)) {
    case 0: r = c, g = x; break;
    case 1: r = x, g = c; break;
    case 2: g = c, b = x; break;
    case 3: g = x, b = c; break;
    case 4: r = x, b = c; break;
    default: r = c, b = x; break;
  }
  std::vector<unsigned char> pixels(kSide * kSide * 4, 0);
  const double radius = 28, inset = 8;
  for (std::uint32_t y = 0; y < kSide; ++y) {
    for (std::uint32_t px = 0; px < kSide; ++px) {
      // Distance outside the rounded square (<= 0 inside).
      const double cx = std::clamp(double(px) + 0.5, inset + radius, kSide - inset - radius);
      const double cy = std::clamp(double(y) + 0.5, inset + radius, kSide - inset - radius);
      const double d = std::hypot(px + 0.5 - cx, y + 0.5 - cy) - radius;
      const double alpha = std::clamp(0.5 - d, 0.0, 1.0);
      if (alpha <= 0) continue;
      state = state * 1664525u + 1013904223u;
      const double grain = ((state >> 24) / 255.0 - 0.5) * 0.12;
      const double shade = 1.0 - 0.35 * y / kSide + grain;
      unsigned char* p = &pixels[(y * kSide + px) * 4];
      p[0] = static_cast<unsigned char>(std::clamp((r + m) * shade, 0.0, 1.0) * 255);
      p[1] = static_cast<unsigned char>(std::clamp((g + m) * shade, 0.0, 1.0) * 255);
      p[2] = static_cast<unsigned char>(std::clamp((b + m) * shade, 0.0, 1.0) * 255);
      p[3] = static_cast<unsigned char>(alpha * 255);
    }
  }
  return pixels;
}

}  // namespace

bool write_drawn_icon(const std::filesystem::path& file, std::string_view seed) {
  const auto pixels = draw(seed);
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = kSide;
  image.height = kSide;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr)) return false;
  std::string png(size, '\0');
  if (!png_image_write_to_memory(&image, png.data(), &size, 0, pixels.data(), 0, nullptr)) return false;
  png.resize(size);

  // An icon container with one entry: "ic07" is the 128-pixel PNG slot.
  std::string icns = "icns";
  put_be32(icns, static_cast<std::uint32_t>(8 + 8 + png.size()));
  icns += "ic07";
  put_be32(icns, static_cast<std::uint32_t>(8 + png.size()));
  icns += png;
  if (!create_dirs(file.parent_path()).ok()) return false;
  return write_file_atomic(file, icns).ok();
}

}  // namespace quellmark::sim_detail
