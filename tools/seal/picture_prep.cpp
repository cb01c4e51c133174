#include "picture_prep.h"

#include <cctype>

namespace seal {

namespace {

constexpr int kChannels = 4;
constexpr int kAlphaChannel = 3;

std::optional<uint8_t> hex_pair(std::string_view two) {
  unsigned value = 0;
  for (char c : two) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    // Each new digit moves the earlier one up by a factor of 16: "1a" gives 1 * 16 + 10 = 26.
    value = value * 16 + unsigned(std::isdigit(static_cast<unsigned char>(c))
                                      ? c - '0'
                                      : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
  }
  return uint8_t(value);
}

// A weighted mean, rounded to the nearest by the added 127: colour 200 at alpha 128 over 0 gives
// (25600 + 127) / 255 = 100. Alpha 0 yields exactly the background.
uint8_t over(uint8_t colour, uint8_t alpha, uint8_t background) {
  return uint8_t((unsigned{colour} * alpha + unsigned{background} * (255u - alpha) + 127u) / 255u);
}

}  // namespace

std::optional<Rgb> parse_colour(std::string_view text) {
  if (text == "black") return Rgb{0, 0, 0};
  if (text == "white") return Rgb{255, 255, 255};
  if (text.starts_with("#")) text.remove_prefix(1);
  if (text.size() != 6) return std::nullopt;
  const auto red = hex_pair(text.substr(0, 2));
  const auto green = hex_pair(text.substr(2, 2));
  const auto blue = hex_pair(text.substr(4, 2));
  if (!red || !green || !blue) return std::nullopt;
  return Rgb{*red, *green, *blue};
}

bool composite_onto(RgbaImage& image, Rgb background) {
  bool transparent = false;
  for (size_t at = 0; at < image.pixels.size(); at += kChannels) {
    uint8_t* pixel = &image.pixels[at];
    const uint8_t alpha = pixel[kAlphaChannel];
    if (alpha == 255) continue;
    transparent = true;
    pixel[0] = over(pixel[0], alpha, background.red);
    pixel[1] = over(pixel[1], alpha, background.green);
    pixel[2] = over(pixel[2], alpha, background.blue);
    pixel[kAlphaChannel] = 255;
  }
  return transparent;
}

bool larger_than_screen(const RgbaImage& image) {
  return image.width > kScreenWidth || image.height > kScreenHeight;
}

}  // namespace seal
