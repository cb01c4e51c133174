#pragma once
#include <array>
#include <cstdint>

namespace front {

// The VGA 8x8 font in code page 437 order: 8 bytes per glyph, top row first,
// bit 7 the leftmost pixel. Extracted from the VGA BIOS ROM at build time.
extern const std::array<uint8_t, 2048> kFont8x8;

constexpr int kGlyphWidth = 8;
constexpr int kGlyphHeight = 8;

inline bool glyph_pixel(uint8_t c, int row, int column) {
  return (kFont8x8[c * kGlyphHeight + row] >> (7 - column)) & 1;
}

}  // namespace front
