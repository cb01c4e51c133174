#pragma once
// A picture file of any common format (JPEG, PNG, WebP, HEIC/AVIF, TIFF,
// GIF's first frame) read through libvips as the viewer will show it: turned
// upright by its orientation tag, in sRGB, 8-bit RGBA, and scaled down into a
// box when one is given.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "rgba_image.h"

namespace seal {

// Larger pictures are refused from their header, before anything of their
// size is decoded. Far beyond any camera's; it also keeps the viewer's
// signed 32-bit count of image bytes, (4 * width + 1) * height, in range.
inline constexpr uint64_t kMaxPixels = 200'000'000;
// (4 * width + 1) * height is at most 5 * width * height.
static_assert(5 * kMaxPixels <= 0x7FFFFFFF);

struct Box {
  uint32_t width = 0;
  uint32_t height = 0;
};

struct Photo {
  RgbaImage image;
  Box upright;  // the picture's own size, turned upright, before any scaling
};

// `file` is the whole file; `name` names it in messages (already quoted).
// With `fit`, a picture larger than the box is scaled down to fit it,
// keeping its proportions; without, it keeps its size. A header of more
// than `max_pixels` is refused (a caller with less memory sets it lower).
Photo read_photo(std::span<const uint8_t> file, const std::string& name, std::optional<Box> fit,
                 uint64_t max_pixels = kMaxPixels);

}  // namespace seal
