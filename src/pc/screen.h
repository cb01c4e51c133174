#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "pc/bios_data.h"

namespace pc {

// What the display shows, as a front reads it. The spans point into the PC
// and stay valid until the program runs on.
struct Screen {
  enum class Mode { Text, Graphics };
  Mode mode = Mode::Text;

  // Text mode: character and attribute bytes, row by row.
  int columns = bda::kTextColumns;
  int rows = 25;
  std::span<const uint8_t> cells;
  int cursor_column = 0;
  int cursor_row = 0;
  uint8_t cursor_start = 6;  // scan lines of the cursor; hidden when start > end
  uint8_t cursor_end = 7;

  // Graphics mode: blue, green, red bytes per pixel.
  int width = 0;
  int height = 0;
  int bytes_per_line = 0;
  std::span<const uint8_t> pixels;

  bool cursor_visible() const { return cursor_start <= cursor_end && !(cursor_start & 0x20); }

  // Whether the graphics picture has a shape to draw: a positive size and
  // lines long enough for their pixels.
  bool has_picture_shape() const {
    return width > 0 && height > 0 && int64_t{bytes_per_line} >= int64_t{width} * 3;
  }
  // Whether, besides, the bytes hold every line of it: only then may a front
  // read any pixel of the picture.
  bool has_whole_picture() const {
    return has_picture_shape() && pixels.size() / size_t(bytes_per_line) >= size_t(height);
  }
};

}  // namespace pc
