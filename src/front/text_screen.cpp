/*
 * Reads cells and the cursor from the screen's bytes, two per cell with the character first,
 * without copying the screen.
 */
#include "front/text_screen.h"

#include <algorithm>

namespace front {

namespace {
constexpr uint8_t kCursorLineBits = 0x1F;
}

bool TextCursor::is_block() const {
  // The register can name lines up to 31; first_line 4 with last_line 31 counts as 4 lines, a
  // block.
  int last = std::min(last_line, TextScreen::kCellLines - 1);
  return last - first_line + 1 >= TextScreen::kCellLines / 2;
}

TextCell TextScreen::cell(int column, int row) const {
  size_t at = (size_t(row) * screen_.columns + column) * 2;
  if (at + 1 >= screen_.cells.size()) return {};
  return {screen_.cells[at], screen_.cells[at + 1]};
}

std::optional<TextCursor> TextScreen::cursor() const {
  int first = screen_.cursor_start & kCursorLineBits;
  if (!screen_.cursor_visible() || first >= kCellLines) return std::nullopt;
  return TextCursor{screen_.cursor_column, screen_.cursor_row, first,
                    screen_.cursor_end & kCursorLineBits};
}

bool TextScreen::any_blinking() const {
  // Attributes are the odd bytes.
  for (size_t at = 1; at < screen_.cells.size(); at += 2) {
    if (screen_.cells[at] & TextCell::kBlinkBit) return true;
  }
  return false;
}

}  // namespace front
