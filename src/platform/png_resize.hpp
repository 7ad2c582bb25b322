// Icon conversion for the simulated "sips": reads a PNG file or an icon container (.icns)
// holding PNG images, and writes a PNG whose sides do not exceed `max_side` pixels.
#pragma once

#include <string>

namespace quellmark {

// Picks the largest PNG image of the source (the file itself when it is a PNG), scales it
// down to fit `max_side` (keeping its aspect, never up) and writes it to `target`.
// False when the source holds no readable PNG image or the target cannot be written; a
// failed run leaves no target file behind.
bool convert_icon_to_png(const std::string& source, const std::string& target, int max_side);

}  // namespace quellmark
