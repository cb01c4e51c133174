/*
 * Checks what TextPainter and PicturePainter write by searching the returned strings for escape
 * sequences, with no terminal involved. TextScreen supplies an 80x50 text screen, viewport_for()
 * picks the part that fits the terminal, and paint() turns that part into cursor moves, colours
 * and UTF-8 text. TextPainter remembers what it drew, so the order of paint() calls on one painter
 * matters: at the same size, a later call redraws only what differs.
 */
#include "front/terminal/text_painter.h"

#include <gtest/gtest.h>

#include <vector>

#include "front/terminal/picture_painter.h"
#include "support/graphics_screen.h"
#include "support/terminal_escapes.h"

namespace front::terminal {
namespace {

// COLORTERM is asked first; when it is null or empty TERM decides, and with neither the result is
// 16 colours.
TEST(ColourDepth, FollowsColortermThenTerm) {
  EXPECT_EQ(colour_depth_from("truecolor", "xterm"), ColourDepth::Truecolor);
  EXPECT_EQ(colour_depth_from("24bit", nullptr), ColourDepth::Truecolor);
  EXPECT_EQ(colour_depth_from(nullptr, "tmux-256color"), ColourDepth::Indexed256);
  EXPECT_EQ(colour_depth_from("", "xterm"), ColourDepth::Indexed16);
  EXPECT_EQ(colour_depth_from(nullptr, nullptr), ColourDepth::Indexed16);
}

TEST(ColourDepth, VgaColoursInEachDepth) {
  struct Case {
    ColourDepth depth;
    int vga;
    const char* foreground;
    const char* background;
  };
  // VGA numbers have blue in bit 0 and red in bit 2, ANSI the reverse: 1 becomes 4, so 34 and 44.
  // Colours from 8 up use the bright codes: 14 is 8 + 6, and 6 is ANSI 3, which gives 93 and 103.
  // In the 256-colour cube (3,1,0) is 16 + 3 x 36 + 1 x 6 + 0 = 130.
  const Case cases[] = {
      {ColourDepth::Indexed16, 1, "34", "44"},  // blue: VGA 1 is ANSI 4
      {ColourDepth::Indexed16, 4, "31", "41"},  // red
      {ColourDepth::Indexed16, 6, "33", "43"},  // brown as ANSI yellow
      {ColourDepth::Indexed16, 14, "93", "103"},
      {ColourDepth::Indexed16, 15, "97", "107"},
      {ColourDepth::Truecolor, 12, "38;2;255;85;85", "48;2;255;85;85"},
      {ColourDepth::Truecolor, 6, "38;2;170;85;0", "48;2;170;85;0"},
      {ColourDepth::Indexed256, 6, "38;5;130", "48;5;130"},  // cube (3,1,0)
      {ColourDepth::Indexed256, 15, "38;5;231", "48;5;231"},
      {ColourDepth::Indexed256, 0, "38;5;16", "48;5;16"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(foreground_sgr(c.depth, c.vga), c.foreground) << c.vga;
    EXPECT_EQ(background_sgr(c.depth, c.vga), c.background) << c.vga;
  }
}

struct TextScreen {
  std::vector<uint8_t> cells = std::vector<uint8_t>(80 * 50 * 2);
  pc::Screen screen;

  TextScreen() {
    for (size_t i = 0; i < cells.size(); i += 2) {
      cells[i] = ' ';
      cells[i + 1] = 0x07;
    }
    screen.rows = 50;
    screen.cells = cells;
  }
  // Column and row count from 0 and are not checked: column 5 of row 30 is at byte (30 x 80 + 5) x
  // 2 = 4810, with its attribute right after.
  void put(int column, int row, uint8_t character, uint8_t attribute) {
    cells[(row * 80 + column) * 2] = character;
    cells[(row * 80 + column) * 2 + 1] = attribute;
  }
};

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(Viewport, WholeScreenWhenItFitsElseAroundTheCursor) {
  TextScreen t;
  t.screen.cursor_column = 28;
  t.screen.cursor_row = 24;
  struct Case {
    int columns, rows;
    Viewport expected;
  };
  // A clipped view gives one row to the note and centres the rest on the cursor: at 80x24, 23 rows
  // remain and 24 - 23 / 2 = 13 is the top. At 40x10 the left edge is 28 - 40 / 2 = 8.
  const Case cases[] = {
      {80, 50, {0, 0, 80, 50, false}},  {200, 60, {0, 0, 80, 50, false}},
      {80, 24, {0, 13, 80, 23, true}},  {40, 10, {8, 20, 40, 9, true}},
      {100, 30, {0, 10, 80, 29, true}},
  };
  for (const Case& c : cases) {
    Viewport v = viewport_for(t.screen, c.columns, c.rows);
    EXPECT_EQ(v.left, c.expected.left) << c.columns << "x" << c.rows;
    EXPECT_EQ(v.top, c.expected.top) << c.columns << "x" << c.rows;
    EXPECT_EQ(v.columns, c.expected.columns) << c.columns << "x" << c.rows;
    EXPECT_EQ(v.rows, c.expected.rows) << c.columns << "x" << c.rows;
    EXPECT_EQ(v.clipped, c.expected.clipped) << c.columns << "x" << c.rows;
  }
  // Centring on row 49 would give 38, but the last 23 of 50 rows begin at 27.
  t.screen.cursor_row = 49;  // the view stops at the screen's edge
  EXPECT_EQ(viewport_for(t.screen, 80, 24).top, 27);
}

TEST(TextPainter, DrawsCodePage437InColoursAndThenOnlyRowsThatChanged) {
  TextScreen t;
  t.put(0, 0, 0xC9, 0x4F);  // ╔ white on red
  t.put(1, 0, 0xE1, 0x4F);  // ß
  t.put(0, 1, 'A', 0x9E);   // yellow on blue, blinking
  t.screen.cursor_column = 10;
  t.screen.cursor_row = 10;
  t.screen.cursor_start = 16;
  t.screen.cursor_end = 16;
  TextPainter painter(ColourDepth::Indexed16);
  // Attribute 0x4F is foreground 15 on background 4, so 97 and 41; 0x9E is 14 on 1 with the top
  // bit for blinking, so 93, 44 and 5.
  std::string first = painter.paint(t.screen, 80, 50);
  EXPECT_NE(first.find("\x1b[0;97;41m\u2554\u00df"), std::string::npos);
  EXPECT_NE(first.find("\x1b[0;93;44;5mA"), std::string::npos);
  EXPECT_EQ(count(first, "\x1b[?25h"), 0u);  // a shape below the 8-line cell shows nothing

  // A drawn row begins with a move to column 1, so counting ;1H counts the rows redrawn. Row 30 is
  // the terminal's row 31.
  EXPECT_EQ(count(painter.paint(t.screen, 80, 50), ";1H"), 0u);
  t.put(5, 30, 'x', 0x07);
  std::string update = painter.paint(t.screen, 80, 50);
  EXPECT_EQ(count(update, ";1H"), 1u);
  EXPECT_NE(update.find("\x1b[31;1H"), std::string::npos);

  t.screen.cursor_start = 6;
  t.screen.cursor_end = 7;
  std::string underline = painter.paint(t.screen, 80, 50);
  EXPECT_NE(underline.find("\x1b[11;11H\x1b[3 q\x1b[?25h"), std::string::npos);
  t.screen.cursor_start = 0x15;  // start beyond end: hidden
  t.screen.cursor_end = 0;
  EXPECT_EQ(count(painter.paint(t.screen, 80, 50), "\x1b[?25h"), 0u);
}

TEST(TextPainter, ASmallTerminalSaysHowLargeItShouldBe) {
  TextScreen t;
  t.screen.cursor_column = 28;
  t.screen.cursor_row = 24;
  TextPainter painter(ColourDepth::Truecolor);
  std::string out = painter.paint(t.screen, 80, 24);
  EXPECT_NE(out.find("\x1b[24;1H"), std::string::npos);
  EXPECT_NE(out.find("make it 80x50"), std::string::npos);
  EXPECT_EQ(out.find("\x1b[25;1H"), std::string::npos);  // nothing below the terminal
}

// However narrow the terminal, the note comes whole, over as many of its
// bottom rows as it needs, with the screen's part above it.
TEST(TextPainter, TheNoteInANarrowTerminalIsWrappedNotCutOff) {
  TextScreen t;
  t.screen.cursor_column = 28;
  t.screen.cursor_row = 24;
  for (int columns : {79, 40, 24, 12}) {
    SCOPED_TRACE(columns);
    TextPainter painter(ColourDepth::None);  // no colours: the note's rows alone end with Esc [K
    const std::string out = painter.paint(t.screen, columns, 20);
    std::string note;
    int note_rows = 0;
    for (int row = 1; row <= 20; ++row) {
      const std::string move = "\x1b[" + std::to_string(row) + ";1H";
      size_t at = out.find(move);
      ASSERT_NE(at, std::string::npos) << row;
      at += move.size();
      const std::string text = out.substr(at, out.find('\x1b', at) - at);
      // The text up to the next escape belongs to the note only if that escape is the clearing to
      // the line's end.
      if (out.compare(at + text.size(), 3, "\x1b[K") != 0) continue;
      EXPECT_LE(text.size(), size_t(columns));
      // Wrapping drops the space at each break, so it is put back to compare the whole sentence.
      note += (note.empty() ? "" : " ") + text;
      ++note_rows;
    }
    EXPECT_EQ(note, " terminal " + std::to_string(columns) +
                        "x20: showing the part around the cursor; make it 80x50 or larger to see "
                        "the whole screen");
    EXPECT_EQ(viewport_for(t.screen, columns, 20, note_rows).rows, 20 - note_rows);
  }
}

TEST(Painters, ADumbTerminalGetsNoColoursOnlyCursorMovesAndClearing) {
  TextScreen t;
  t.put(0, 0, 0xC9, 0x4F);
  t.screen.cursor_column = 28;
  t.screen.cursor_row = 24;
  t.screen.cursor_start = 6;
  t.screen.cursor_end = 7;
  TextPainter text(ColourDepth::None);
  std::string drawn = text.paint(t.screen, 80, 50) + text.paint(t.screen, 60, 20);  // and clipped

  pc::Screen picture;
  picture.mode = pc::Screen::Mode::Graphics;
  picture.width = 64;
  picture.height = 48;
  picture.bytes_per_line = 64 * 3;
  std::vector<uint8_t> pixels(size_t(picture.bytes_per_line) * 48);
  // The bytes vary from pixel to pixel, so colours would show up as escapes if the painter ignored
  // the depth.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7);
  picture.pixels = pixels;
  PicturePainter painter(ColourDepth::None, TerminalReplies{});
  drawn += painter.paint(picture, {80, 24}) + painter.erase();

  // Both the box character and the note must be there, or the escape check below could pass on
  // output that drew no text.
  EXPECT_NE(drawn.find("\u2554"), std::string::npos);
  EXPECT_NE(drawn.find(" terminal 60x20: showing the part"), std::string::npos);
  std::vector<std::string> escapes = test_support::escapes_in(drawn);
  ASSERT_FALSE(escapes.empty());
  for (const std::string& escape : escapes) {
    EXPECT_TRUE(test_support::is_cursor_move_or_clearing(escape)) << testing::PrintToString(escape);
  }
}

// The painter reads pixels only from a picture whose every line is there:
// a line shorter than its pixels or a last line cut short is never read
// (under the address sanitizer a read past the bytes fails the test).
TEST(PicturePainter, PaintsNothingOfAPictureThatIsNotWhole) {
  struct Case {
    const char* what;
    int width, height, bytes_per_line;
    size_t bytes;
  };
  // 64 pixels of 3 bytes need 192 bytes a line and 9216 for 48 lines; the second case has 189 a
  // line and the third 9215 in all.
  const Case cases[] = {
      {"no bytes", 64, 48, 64 * 3, 0},
      {"lines shorter than their pixels", 64, 48, 63 * 3, 63 * 3 * 48},
      {"the last line cut short", 64, 48, 64 * 3, 64 * 3 * 48 - 1},
      {"no size", 0, 48, 64 * 3, 64 * 3 * 48},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> pixels(c.bytes, 0x80);
    pc::Screen picture = test_support::graphics_screen(c.width, c.height, c.bytes_per_line, pixels);
    for (ColourDepth depth : {ColourDepth::None, ColourDepth::Truecolor}) {
      PicturePainter painter(depth, TerminalReplies{});
      EXPECT_EQ(painter.paint(picture, {80, 24}), "") << c.what;
    }
  }
}

}  // namespace
}  // namespace front::terminal
