#pragma once
// Reading the text screen of a finished run in the program's tests.
#include <cstdint>
#include <string>

#include "pc/screen.h"

namespace screen_cells {

// The characters of `length` cells from 1-based column `x` of 1-based row `y`.
inline std::string text(const pc::Screen& s, int x, int y, int length) {
  std::string out;
  for (int i = 0; i < length; ++i) out += char(s.cells[size_t(((y - 1) * s.columns + x - 1 + i) * 2)]);
  return out;
}

inline uint8_t attribute(const pc::Screen& s, int x, int y) {
  return s.cells[size_t(((y - 1) * s.columns + x - 1) * 2 + 1)];
}

// A whole row, 80 characters.
inline std::string row(const pc::Screen& s, int y) { return text(s, 1, y, s.columns); }

}  // namespace screen_cells
