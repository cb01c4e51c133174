/*
 * Draws text and graphics screens into RGB images and compares single pixels with what the font
 * and the colour table call for. Text tests fill character and attribute cells through TextScreen,
 * render its view() and check whole cells with expect_cell. The font itself is compared with
 * copies installed on the host, since the cell checks take their expected shapes from it and could
 * not notice a wrong glyph.
 */
#include "front/render.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "front/font.h"

namespace {

using front::kVgaColours;
using front::Rgb;

// An 80-column text screen of `rows` rows, blank in light grey on black.
struct TextScreen {
  explicit TextScreen(int rows) : cells(size_t(80 * rows * 2)) {
    for (size_t i = 0; i < cells.size(); i += 2) {
      cells[i] = ' ';
      cells[i + 1] = 0x07;
    }
    screen.rows = rows;
    screen.cursor_start = 0x20;  // hidden unless a test shows it
  }
  // A cell is two bytes, character then attribute. Column 79 of row 49 is at (49 * 80 + 79) * 2 =
  // 7998, the last pair of the 8000 bytes of a 50-row screen.
  void put(int column, int row, uint8_t c, uint8_t attribute) {
    cells[size_t((row * 80 + column) * 2)] = c;
    cells[size_t((row * 80 + column) * 2 + 1)] = attribute;
  }
  // The constructor leaves screen.cells unset, so rendering has to go through here to see the
  // cells.
  const pc::Screen& view() {
    screen.cells = cells;
    return screen;
  }
  std::vector<uint8_t> cells;
  pc::Screen screen;
};

Rgb at(const front::RgbImage& image, int x, int y) {
  const uint8_t* p = image.pixel(x, y);
  return {p[0], p[1], p[2]};
}

// The cell at (column, row) shows glyph `c` in `fg` on `bg`, each glyph row
// `scale` pixels high.
void expect_cell(const front::RgbImage& image, int column, int row, uint8_t c, Rgb fg, Rgb bg,
                 int scale = 1) {
  // With scale 2 the 16 pixel rows map to glyph rows 0 to 7 by y / 2. A failed ASSERT leaves only
  // this function, and the calling test goes on to its next cell.
  for (int y = 0; y < 8 * scale; ++y) {
    for (int x = 0; x < 8; ++x) {
      Rgb want = front::glyph_pixel(c, y / scale, x) ? fg : bg;
      ASSERT_EQ(at(image, column * 8 + x, row * 8 * scale + y), want) << x << "," << y;
    }
  }
}

// A file that cannot be opened gives an empty vector, which the font test turns into a skip.
std::vector<uint8_t> gunzip(const char* path) {
  std::vector<uint8_t> data;
  gzFile file = gzopen(path, "rb");
  if (!file) return data;
  uint8_t chunk[4096];
  int n;
  while ((n = gzread(file, chunk, sizeof chunk)) > 0) data.insert(data.end(), chunk, chunk + n);
  gzclose(file);
  return data;
}

TEST(Font, IsTheRomFontAndMatchesTheConsoleFont) {
  std::ifstream rom_file("/usr/share/vgabios/vgabios.bin", std::ios::binary);
  std::vector<uint8_t> psf = gunzip("/usr/share/consolefonts/default8x9.psf.gz");
  if (!rom_file || psf.size() < 4 + 256 * 9) GTEST_SKIP() << "vgabios or console-data missing";
  std::vector<uint8_t> rom{std::istreambuf_iterator<char>(rom_file), {}};
  EXPECT_NE(std::search(rom.begin(), rom.end(), front::kFont8x8.begin(), front::kFont8x8.end()),
            rom.end());
  int same = 0;
  for (int g = 0; g < 256; ++g) {
    // The console font has nine bytes a glyph after a four-byte header, the ROM font eight with no
    // header. For 'A' (65) bytes 520 to 527 are compared with 589 to 596; the ninth row is left
    // out.
    same += std::equal(&front::kFont8x8[size_t(g * 8)], &front::kFont8x8[size_t(g * 8 + 8)],
                       &psf[size_t(4 + g * 9)]);
  }
  // Up to two glyphs may differ between the fonts.
  EXPECT_GE(same, 254);
  EXPECT_TRUE(std::all_of(&front::kFont8x8[' ' * 8], &front::kFont8x8[' ' * 8 + 8],
                          [](uint8_t row) { return row == 0; }));
}

TEST(RenderText, DrawsGlyphsInTheAttributeColours) {
  TextScreen text(50);
  // The low four bits are the character's colour and the next three the background: 0x4F is colour
  // 15 on colour 4.
  text.put(0, 0, 'A', 0x4F);     // white on red
  text.put(79, 49, 0xC9, 0x1E);  // yellow on blue, last cell
  text.put(3, 2, 0xDB, 0x70);    // full block, black on grey
  front::RgbImage image = front::render_text(text.view());
  ASSERT_EQ(image.width, 640);
  ASSERT_EQ(image.height, 400);
  expect_cell(image, 0, 0, 'A', kVgaColours[15], kVgaColours[4]);
  expect_cell(image, 79, 49, 0xC9, kVgaColours[14], kVgaColours[1]);
  expect_cell(image, 3, 2, 0xDB, kVgaColours[0], kVgaColours[7]);
  expect_cell(image, 1, 0, ' ', kVgaColours[7], kVgaColours[0]);
  EXPECT_EQ(kVgaColours[6], (Rgb{0xAA, 0x55, 0x00})) << "brown, not dark yellow";
}

TEST(RenderText, BlinkBitBlinksTheCharacterOverADarkBackground) {
  TextScreen text(50);
  // 0x94 is the blink bit, background 1 and foreground 4. Were bit 7 taken as part of the
  // background, the cell would show colour 9.
  text.put(5, 5, 'X', 0x94);  // red on blue, blinking
  front::RgbImage on = front::render_text(text.view());
  // The first flag is the blink phase and the second the cursor. In the off phase the character
  // vanishes but its background stays.
  front::RgbImage off = front::render_text(text.view(), {false, true});
  expect_cell(on, 5, 5, 'X', kVgaColours[4], kVgaColours[1]);
  expect_cell(off, 5, 5, ' ', kVgaColours[4], kVgaColours[1]);
}

TEST(RenderText, TwentyFiveRowsDoubleTheGlyphs) {
  TextScreen text(25);
  text.put(2, 24, 'g', 0x0F);
  front::RgbImage image = front::render_text(text.view());
  ASSERT_EQ(image.height, 400);
  // 25 rows of 8 lines, each drawn twice, fill the same 400 pixel rows as 50 rows do.
  expect_cell(image, 2, 24, 'g', kVgaColours[15], kVgaColours[0], 2);
}

TEST(RenderText, CursorCoversTheScanLinesOfItsShape) {
  TextScreen text(50);
  text.put(28, 24, ' ', 0x4F);
  text.screen.cursor_column = 28;
  text.screen.cursor_row = 24;
  struct Case {
    uint8_t start, end;
    int first_line, last_line;  // -1: no cursor
  };
  // Shapes count scan lines within the 8-line cell, so one that starts at 14, 16 or 21 (0x15) lies
  // below it and shows nothing.
  const Case cases[] = {
      {6, 7, 6, 7}, {0, 7, 0, 7}, {14, 15, -1, -1}, {16, 16, -1, -1}, {0x15, 0, -1, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.start));
    text.screen.cursor_start = c.start;
    text.screen.cursor_end = c.end;
    front::RgbImage image = front::render_text(text.view());
    for (int y = 0; y < 8; ++y) {
      bool lit = y >= c.first_line && y <= c.last_line && c.first_line >= 0;
      // The cell holds a blank in white on red, so a white pixel can only come from the cursor,
      // which takes the cell's foreground colour.
      EXPECT_EQ(at(image, 28 * 8 + 3, 24 * 8 + y), lit ? kVgaColours[15] : kVgaColours[4]) << y;
    }
    front::RgbImage off = front::render_text(text.view(), {true, false});
    EXPECT_EQ(at(off, 28 * 8 + 3, 24 * 8 + 7), kVgaColours[4]);
  }
}

TEST(RenderGraphics, TurnsBlueGreenRedLinesIntoRgb) {
  // Each line is six bytes of pixels and two of padding. The 12 bytes end inside the second line:
  // pixel (0, 1) takes bytes 8 to 10, but pixel (1, 1) would need 11 to 13 and must come out
  // black.
  std::vector<uint8_t> bgr(12, 0);  // 2x2 pixels, 8 bytes per line, cut short
  const uint8_t pixels[] = {1, 2, 3, 4, 5, 6};
  std::copy(pixels, pixels + 6, bgr.begin());
  std::copy(pixels, pixels + 3, bgr.begin() + 8);
  pc::Screen screen;
  screen.mode = pc::Screen::Mode::Graphics;
  screen.width = 2;
  screen.height = 2;
  screen.bytes_per_line = 8;
  screen.pixels = bgr;
  front::RgbImage image = front::render_screen(screen);
  ASSERT_EQ(image.width, 2);
  EXPECT_EQ(at(image, 0, 0), (Rgb{3, 2, 1}));
  EXPECT_EQ(at(image, 1, 0), (Rgb{6, 5, 4}));
  EXPECT_EQ(at(image, 0, 1), (Rgb{3, 2, 1}));
  EXPECT_EQ(at(image, 1, 1), (Rgb{0, 0, 0})) << "past the end of the framebuffer";
}

}  // namespace
