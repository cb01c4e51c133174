#pragma once
// What the viewer will show of a picture, settled at seal time: it drops
// alpha and shows the top-left 1280x1024 pixels.
#include <cstdint>
#include <optional>
#include <string_view>

#include "rgba_image.h"

namespace seal {

inline constexpr uint32_t kScreenWidth = 1280;
inline constexpr uint32_t kScreenHeight = 1024;

struct Rgb {
  uint8_t red = 0, green = 0, blue = 0;
};

// "#RRGGBB", "RRGGBB", "black" or "white"; nothing for anything else.
std::optional<Rgb> parse_colour(std::string_view text);

// Composites every pixel onto `background` and makes it opaque; true when
// any pixel was not opaque before.
bool composite_onto(RgbaImage& image, Rgb background);

bool larger_than_screen(const RgbaImage& image);

}  // namespace seal
