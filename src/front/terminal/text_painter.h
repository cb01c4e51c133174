#pragma once
#include <string>
#include <vector>

#include "front/terminal/ansi.h"
#include "pc/screen.h"

namespace front::terminal {

// The part of the text screen a terminal of the given size shows: all of it
// when it fits, else the part around the cursor, with `note_rows` rows at
// the bottom kept for a note that says how large the terminal should be.
struct Viewport {
  int left = 0;
  int top = 0;
  int columns = 0;
  int rows = 0;
  bool clipped = false;
};
Viewport viewport_for(const pc::Screen& screen, int terminal_columns, int terminal_rows,
                      int note_rows = 1);

// Draws the text screen in ANSI colours with code page 437 as Unicode. It
// remembers what the terminal shows and sends only the rows that changed;
// attribute blink is left to the terminal (SGR 5), and so is the cursor's
// blink, in a shape close to the one the program set. A dumb terminal gets
// the characters and cursor moves only.
class TextPainter {
 public:
  explicit TextPainter(ColourDepth depth) : depth_(depth) {}

  std::string paint(const pc::Screen& screen, int terminal_columns, int terminal_rows);
  // The terminal's contents are unknown (resized, or something else drew).
  void forget() { shown_rows_.clear(); }

 private:
  std::string row_text(const pc::Screen& screen, int row, const Viewport& view) const;
  std::string cursor_text(const pc::Screen& screen, const Viewport& view) const;
  // The note's rows, wrapped to the terminal's width (never cut off).
  std::vector<std::string> note_rows(const pc::Screen& screen, int terminal_columns,
                                     int terminal_rows) const;

  ColourDepth depth_;
  std::vector<std::string> shown_rows_;  // per terminal row
};

}  // namespace front::terminal
