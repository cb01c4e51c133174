#pragma once
// Reading the text screen in the program's tests.
#include <cstdint>
#include <string>
#include <vector>

#include "pc/screen.h"

namespace screen_cells {

// A copy of the text screen, so that it can be looked at after the run moved
// on.
struct Snapshot {
  explicit Snapshot(const pc::Screen& s)
      : cells(s.cells.begin(), s.cells.end()),
        columns(s.columns),
        rows(s.rows),
        cursor_column(s.cursor_column),
        cursor_row(s.cursor_row) {}
  std::vector<uint8_t> cells;
  int columns, rows, cursor_column, cursor_row;

  size_t at(int x, int y) const { return size_t(((y - 1) * columns + x - 1) * 2); }
};

// The characters of `length` cells from 1-based column `x` of 1-based row `y`.
inline std::string text(const Snapshot& s, int x, int y, int length) {
  std::string out;
  for (int i = 0; i < length; ++i) out += char(s.cells[s.at(x + i, y)]);
  return out;
}

inline uint8_t attribute(const Snapshot& s, int x, int y) { return s.cells[s.at(x, y) + 1]; }

// A whole row, 80 characters.
inline std::string row(const Snapshot& s, int y) { return text(s, 1, y, s.columns); }

}  // namespace screen_cells
