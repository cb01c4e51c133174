/*
 * Checks how a front decides whether and what to redraw. ShownScreen compares a screen with the
 * one it last took in, picture_lines yields bytes only for a complete picture, changed_rows
 * narrows a change to a band of rows, and PictureThrottle spaces the updates. Expectations within
 * a test build on each other, since a changed() that returns true also remembers the screen it was
 * given.
 */
#include "front/screen_changes.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/graphics_screen.h"

namespace front {
namespace {

// The screen only views cells, so a test edits the vector and the screen shows it at once; a
// copied fixture would still view the first one's cells.
struct TextFixture {
  std::vector<uint8_t> cells = std::vector<uint8_t>(80 * 50 * 2, 0);
  pc::Screen screen;
  TextFixture() {
    screen.rows = 50;
    screen.cells = cells;
    screen.cursor_column = 10;
    screen.cursor_row = 3;
  }
};

TEST(ShownScreen, TextChangesWithItsCellsItsShownCursorAndTheFrontsNumbers) {
  TextFixture text;
  ShownScreen shown;
  EXPECT_TRUE(shown.changed(text.screen)) << "nothing was shown yet";
  EXPECT_FALSE(shown.changed(text.screen));
  // The character at column 1 of row 1: 1 * 80 + 1 = 81, with two bytes to a cell.
  text.cells[2 * 81] = 'x';
  EXPECT_TRUE(shown.changed(text.screen)) << "a cell";
  text.screen.cursor_column = 11;
  EXPECT_TRUE(shown.changed(text.screen)) << "a shown cursor moved";
  text.screen.cursor_start = 0x20;
  EXPECT_TRUE(shown.changed(text.screen)) << "the cursor went off";
  text.screen.cursor_column = 40;
  EXPECT_FALSE(shown.changed(text.screen)) << "an unshown cursor moved";
  EXPECT_TRUE(shown.changed(text.screen, {100, 30})) << "the front's own numbers";
  EXPECT_FALSE(shown.same(text.screen));
  shown.forget();
  EXPECT_FALSE(shown.same(text.screen, {100, 30}));
}

TEST(ShownScreen, PictureChangesWithItsBytesAndItsSizeNotWithTheTextBehind) {
  std::vector<uint8_t> pixels(4 * 2 * 3, 9);
  TextFixture text;
  pc::Screen picture = text.screen;
  picture.mode = pc::Screen::Mode::Graphics;
  picture.width = 4;
  picture.height = 2;
  picture.bytes_per_line = 12;
  picture.pixels = pixels;
  ShownScreen shown;
  shown.remember(text.screen);
  EXPECT_TRUE(shown.changed(picture)) << "text to graphics";
  text.cells[0] = 'y';
  picture.cells = text.cells;
  EXPECT_FALSE(shown.changed(picture));
  pixels[23] = 0;
  EXPECT_TRUE(shown.changed(picture));
  // Row 0 still has its remembered bytes, as byte 23 lies in row 1, so the smaller size alone has
  // to count as a change.
  picture.height = 1;
  picture.pixels = std::span(pixels).first(12);
  EXPECT_TRUE(shown.changed(picture));
}

TEST(PictureLines, TheWholePictureOrNothing) {
  struct Case {
    const char* what;
    int width, height, bytes_per_line;
    size_t bytes, lines_bytes;
  };
  // A whole picture gives height * bytes_per_line bytes, here 2 * 16 = 32 of the 40, padding
  // included; 11 bytes cannot hold 4 pixels of 3.
  const Case cases[] = {
      {"whole, padded lines, bytes to spare", 4, 2, 16, 40, 32},
      {"whole to the last byte", 4, 2, 12, 24, 24},
      {"the last line cut short", 4, 2, 12, 23, 0},
      {"lines shorter than their pixels", 4, 2, 11, 24, 0},
      {"no lines", 4, 0, 12, 24, 0},
      {"no bytes", 4, 2, 12, 0, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> pixels(c.bytes);
    pc::Screen picture = test_support::graphics_screen(c.width, c.height, c.bytes_per_line, pixels);
    EXPECT_EQ(picture_lines(picture).size(), c.lines_bytes) << c.what;
    EXPECT_EQ(picture.has_whole_picture(), c.lines_bytes != 0) << c.what;
  }
}

TEST(ChangedRows, TheBandBetweenTheFirstAndTheLastChangedRow) {
  const std::vector<uint8_t> before = {0, 0, 1, 1, 2, 2, 3, 3};  // four rows of two bytes
  struct Case {
    std::vector<uint8_t> now;
    std::pair<int, int> band;
  };
  // Bands are half-open: {1, 2} is row 1 alone, and no change gives the empty band at the row
  // count.
  const Case cases[] = {
      {{0, 0, 1, 1, 2, 2, 3, 3}, {4, 4}},  // none
      {{0, 0, 1, 9, 2, 2, 3, 3}, {1, 2}},  // one
      {{0, 9, 1, 1, 2, 2, 9, 3}, {0, 4}},  // the first and the last, all between
      {{0, 0, 1, 1, 2, 2}, {0, 3}},        // another size: all
  };
  for (const Case& c : cases) {
    EXPECT_EQ(changed_rows(c.now, before, 2), c.band) << testing::PrintToString(c.now);
  }
}

TEST(PictureThrottle, OneUpdateAnIntervalUntilReset) {
  using namespace std::chrono_literals;
  PictureThrottle throttle(40ms);
  PictureThrottle::Clock::time_point start{1s};
  EXPECT_TRUE(throttle.take(start));
  EXPECT_FALSE(throttle.take(start + 39ms));
  // The refused try at 39 ms did not restart the interval, or this one would be refused too.
  EXPECT_TRUE(throttle.take(start + 40ms));
  EXPECT_FALSE(throttle.take(start + 41ms));
  throttle.reset();
  EXPECT_TRUE(throttle.take(start + 41ms));
}

}  // namespace
}  // namespace front
