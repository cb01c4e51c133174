#pragma once
// A graphics screen as the PC hands it to a front, over the test's bytes.
#include <cstdint>
#include <span>

#include "pc/screen.h"

namespace test_support {

inline pc::Screen graphics_screen(int width, int height, int bytes_per_line,
                                  std::span<const uint8_t> pixels) {
  pc::Screen screen;
  screen.mode = pc::Screen::Mode::Graphics;
  screen.width = width;
  screen.height = height;
  screen.bytes_per_line = bytes_per_line;
  screen.pixels = pixels;
  return screen;
}

}  // namespace test_support
