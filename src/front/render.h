#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "pc/screen.h"

namespace front {

// A picture as 8-bit red, green, blue triples, row by row, no padding.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;

  const uint8_t* pixel(int x, int y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};

using Rgb = std::array<uint8_t, 3>;

// The 16 standard VGA text colours (the BIOS default palette).
extern const std::array<Rgb, 16> kVgaColours;

constexpr int kTextPictureWidth = 640;
constexpr int kTextPictureHeight = 400;

// Which halves of their blink cycles blinking characters (see TextCell)
// and the cursor are in. Shots show the "on" halves.
struct BlinkPhase {
  bool characters_on = true;
  bool cursor_on = true;
};

// The text screen as 640x400: 8x8 glyphs on 80x50; a 25-row screen has
// its glyphs doubled in height. The cursor (see TextScreen) is drawn over the
// scan lines it covers, in the cell's foreground.
RgbImage render_text(const pc::Screen& screen, BlinkPhase phase = {});

// Text cells at their own size: 8x8 pixels a cell, `columns` by `rows`.
RgbImage render_cells(const pc::Screen& screen);

// The graphics screen (blue, green, red bytes per pixel) as RGB at its own
// size, black where its bytes end early; 1280x1024 black when the picture
// has no shape (pc::Screen::has_picture_shape).
RgbImage render_graphics(const pc::Screen& screen);

RgbImage render_screen(const pc::Screen& screen, BlinkPhase phase = {});

}  // namespace front
