#pragma once
// The smallest PNG kind that holds the sealed pictures exactly as the viewer
// shows them (alpha dropped), and the pictures' lines written in it.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "rgba_image.h"

namespace seal {

struct PngKind {
  uint8_t colour_type = 2;  // 0 grey, 2 RGB, 3 palette; always 8-bit samples or indices
  uint8_t bit_depth = 8;    // below 8 only for palettes of at most 16 colours
  std::vector<std::array<uint8_t, 3>> palette;  // red, green, blue; colour type 3 only
};

// A palette of at most 16 colours (1 to 4 bits a pixel) if the pictures have
// so few; else 8-bit grey if every pixel is grey; else a palette of up to
// 256 colours; else 8-bit RGB. All the pictures share one header and palette.
PngKind smallest_kind(std::span<const RgbaImage* const> pictures);

// The zlib stream of the picture's filtered lines in `kind`, filtered and
// compressed by libpng with its usual heuristics.
std::vector<uint8_t> compressed_lines(const RgbaImage& image, const PngKind& kind);

// The PLTE chunk's data of a palette kind.
std::vector<uint8_t> palette_data(const PngKind& kind);

}  // namespace seal
