#include "front/text_screen.h"

#include <gtest/gtest.h>

#include <vector>

namespace front {
namespace {

TEST(TextScreen, CursorShowsWhenOnAndStartingWithinTheCellInItsShape) {
  struct Case {
    uint8_t start, end;
    bool shown;
    int first_line, last_line;
    bool block;
  };
  const Case cases[] = {
      {6, 7, true, 6, 7, false},    // the BIOS's underline
      {5, 7, true, 5, 7, false},    // three lines: still an underline
      {4, 7, true, 4, 7, true},     // half the cell
      {0, 7, true, 0, 7, true},     // the whole cell
      {6, 15, true, 6, 15, false},  // an end beyond the cell counts up to line 7
      {2, 15, true, 2, 15, true},
      {0x46, 0x47, true, 6, 7, false},   // the skew bits are no part of the shape
      {0x26, 0x27, false, 0, 0, false},  // bit 5: switched off
      {7, 6, false, 0, 0, false},        // start beyond end: off
      {8, 9, false, 0, 0, false},        // starts below an 8-line cell
  };
  std::vector<uint8_t> cells(80 * 50 * 2);
  pc::Screen screen;
  screen.rows = 50;
  screen.cells = cells;
  screen.cursor_column = 3;
  screen.cursor_row = 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.start) << "-" << int(c.end));
    screen.cursor_start = c.start;
    screen.cursor_end = c.end;
    std::optional<TextCursor> cursor = TextScreen(screen).cursor();
    ASSERT_EQ(cursor.has_value(), c.shown);
    if (!cursor) continue;
    EXPECT_EQ(*cursor, (TextCursor{3, 4, c.first_line, c.last_line}));
    EXPECT_EQ(cursor->is_block(), c.block);
  }
}

TEST(TextScreen, CellsSplitTheirAttributeAndBlankBeyondTheScreensBytes) {
  std::vector<uint8_t> cells = {'A', 0x9C, 'B', 0x70, 'C'};  // the last cell cut short
  pc::Screen screen;
  screen.columns = 3;
  screen.rows = 1;
  screen.cells = cells;
  TextScreen text(screen);
  TextCell blinking = text.cell(0, 0);
  EXPECT_EQ(blinking.character, 'A');
  EXPECT_EQ(blinking.foreground(), 0x0C);
  EXPECT_EQ(blinking.background(), 0x01) << "bit 7 blinks, it is no background colour";
  EXPECT_TRUE(blinking.blinks());
  EXPECT_FALSE(blinking.glyph_shown(false));
  EXPECT_TRUE(text.cell(1, 0).glyph_shown(false));
  EXPECT_EQ(text.cell(2, 0).character, ' ');
  EXPECT_EQ(text.cell(2, 0).attribute, 0x07);
  EXPECT_TRUE(text.any_blinking());
  cells[1] = 0x1C;
  EXPECT_FALSE(text.any_blinking());
}

}  // namespace
}  // namespace front
