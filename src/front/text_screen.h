#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "front/font.h"
#include "pc/screen.h"

namespace front {

// One character cell as a VGA in text mode shows it, with blinking enabled
// (the BIOS default): the foreground colour in attribute bits 0-3, the
// background in bits 4-6, and bit 7 blinks: the character shows in the "on"
// half of the blink cycle and vanishes in the "off" half.
struct TextCell {
  static constexpr uint8_t kBlinkBit = 0x80;

  uint8_t character = ' ';
  uint8_t attribute = 0x07;

  int foreground() const { return attribute & 0x0F; }
  int background() const { return (attribute >> 4) & 0x07; }
  bool blinks() const { return attribute & kBlinkBit; }
  bool glyph_shown(bool characters_on) const { return !blinks() || characters_on; }
};

// The cursor where it shows: over the scan lines first_line to last_line of
// its cell (the low five bits of the cursor start and end registers).
struct TextCursor {
  int column = 0;
  int row = 0;
  int first_line = 0;
  int last_line = 0;

  bool covers(int line) const { return line >= first_line && line <= last_line; }
  // Half the cell or more: a front that has only blocks and underlines
  // shows a block.
  bool is_block() const;
  bool operator==(const TextCursor&) const = default;
};

// The rules of the text screen, the same in every front: what a cell
// shows, and whether and where the cursor shows. Cells are 8x8 (the 8x8
// font); a 25-row screen only shows them taller.
class TextScreen {
 public:
  static constexpr int kCellLines = kGlyphHeight;

  explicit TextScreen(const pc::Screen& screen) : screen_(screen) {}

  int columns() const { return screen_.columns; }
  int rows() const { return screen_.rows; }
  // A cell beyond the screen's bytes is a blank in light grey on black.
  TextCell cell(int column, int row) const;
  // The cursor, where the adapter shows it: switched on and starting within
  // the cell's eight lines.
  std::optional<TextCursor> cursor() const;
  bool any_blinking() const;

 private:
  const pc::Screen& screen_;
};

}  // namespace front
