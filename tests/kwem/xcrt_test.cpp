/*
 * Runs the text screen, cursor and timer routines inside an emulated PC and checks the cells,
 * cursor state and timer divisor they leave. Each test passes its program to the fixture's run()
 * and then reads the machine; values that a later call would overwrite are captured while the
 * program runs.
 */
#include "kwem/xcrt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kwem/screen_cells.h"
#include "pc/pc.h"
#include "pc/pit.h"
#include "pc/program.h"

namespace {

namespace rt = pc::rt;
namespace xcrt = kwem::xcrt;
using screen_cells::row;

// Double-line frame characters in the order top left, top right, bottom left, bottom right,
// horizontal, vertical.
const std::string kDouble = "\xC9\xBB\xC8\xBC\xCD\xBA";

std::string frame_row(char left, char middle, char right, int inner) {
  return left + std::string(size_t(inner), middle) + right;
}

struct XcrtTest : ::testing::Test {
  pc::Pc pc{pc::PcConfig{}};
  // ASSERT_EQ returns only from this helper, so after a failed run the test body still goes on.
  void run(const std::function<void()>& program) { ASSERT_EQ(pc.run(program).exit_code, 0); }
  screen_cells::Snapshot screen() { return screen_cells::Snapshot(pc.machine().screen()); }
};

TEST_F(XcrtTest, InitScreenGivesTheWholeClearedEightyByFiftyScreen) {
  run([] {
    rt::write("dirt");
    xcrt::init_screen();
  });
  EXPECT_EQ(pc.machine().screen().mode, pc::Screen::Mode::Text);
  screen_cells::Snapshot s = screen();
  EXPECT_EQ(s.rows, 50);
  EXPECT_EQ(row(s, 1), std::string(80, ' '));
  EXPECT_EQ(s.cursor_column, 0);
  EXPECT_EQ(s.cursor_row, 0);
}

TEST_F(XcrtTest, BoxDrawsTheFrameAtItsCornersAndLeavesTheCursorAfterIt) {
  run([] {
    xcrt::init_screen();
    xcrt::BOX(21, 21, 58, 30, true, '.');
  });
  screen_cells::Snapshot s = screen();
  const char* d = kDouble.c_str();
  EXPECT_EQ(screen_cells::text(s, 21, 21, 38), frame_row(d[0], d[4], d[1], 36));
  for (int y = 22; y <= 29; ++y) {
    EXPECT_EQ(screen_cells::text(s, 21, y, 38), frame_row(d[5], '.', d[5], 36)) << "row " << y;
  }
  EXPECT_EQ(screen_cells::text(s, 21, 30, 38), frame_row(d[2], d[4], d[3], 36));
  EXPECT_EQ(screen_cells::text(s, 20, 25, 1), " ");
  EXPECT_EQ(screen_cells::text(s, 59, 25, 1), " ");
  EXPECT_EQ(row(s, 31), std::string(80, ' '));
  EXPECT_EQ(s.cursor_column, 58);  // just after the bottom-right corner
  EXPECT_EQ(s.cursor_row, 29);
}

TEST_F(XcrtTest, BoxWithCornersOutsideTheWindowFlowsFromTheCursor) {
  run([] {
    xcrt::init_screen();
    // Column and row 0 lie outside the 1-based window, so positioning has no effect and the text
    // simply flows. Each row is 80 characters wide and wraps to the next line by itself.
    xcrt::BOX(0, 0, 79, 8, true, ' ');
  });
  screen_cells::Snapshot s = screen();
  const char* d = kDouble.c_str();
  EXPECT_EQ(row(s, 1), frame_row(d[0], d[4], d[1], 78));
  for (int y = 2; y <= 8; ++y) EXPECT_EQ(row(s, y), frame_row(d[5], ' ', d[5], 78)) << y;
  EXPECT_EQ(row(s, 9), frame_row(d[2], d[4], d[3], 78));
  EXPECT_EQ(row(s, 10), std::string(80, ' '));
  EXPECT_EQ(s.cursor_column, 0);
  EXPECT_EQ(s.cursor_row, 9);
}

TEST_F(XcrtTest, BoxCountsAreEightBit) {
  run([] {
    xcrt::init_screen();
    xcrt::BOX(2, 2, 4, 4, false, '*');  // three columns: one fill character per row
    rt::window(1, 11, 80, 50);
    // EndeX - StartX - 1 is 0 here, and the 8-bit count runs 256 times instead. A row is then 1 +
    // 256 + 1 = 258 characters: three full lines and 18 more, so the last one, begun on row 13,
    // ends on row 16.
    xcrt::BOX(1, 1, 2, 3, false, ' ');  // EndeX = StartX + 1: edge runs of 256
  });
  screen_cells::Snapshot s = screen();
  EXPECT_EQ(screen_cells::text(s, 2, 2, 3), "\xDA\xC4\xBF");
  EXPECT_EQ(screen_cells::text(s, 2, 3, 3), "\xB3*\xB3");
  EXPECT_EQ(screen_cells::text(s, 2, 4, 3), "\xC0\xC4\xD9");
  // Rows of 258 characters wrap; each next row is positioned one line down.
  EXPECT_EQ(row(s, 11), "\xDA" + std::string(79, '\xC4'));
  EXPECT_EQ(row(s, 12), "\xB3" + std::string(79, ' '));
  EXPECT_EQ(screen_cells::text(s, 1, 16, 19), std::string(17, '\xC4') + "\xD9 ");
}

TEST_F(XcrtTest, SetColorBuildsTheAttribute) {
  struct Case {
    uint8_t fg, bg, attribute;
  };
  // A foreground over 15 adds the blink bit, and the background keeps three bits. So {20, 9} gives
  // 0x80 for blink, 0x10 for background 1 and 4 for the colour: 0x94.
  const std::vector<Case> cases = {{15, 0, 0x0F}, {15, 4, 0x4F}, {20, 9, 0x94}, {7, 15, 0x77}};
  std::vector<uint8_t> got;
  run([&] {
    for (const Case& c : cases) {
      xcrt::SetColor(c.fg, c.bg);
      got.push_back(rt::attribute());
    }
  });
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(got[i], cases[i].attribute) << i;
}

TEST_F(XcrtTest, SetTimerFreqClampsAndProgramsTheDivisor) {
  struct Case {
    uint16_t freq;
    uint32_t divisor;
  };
  // Frequencies are held within 19 to 50000. The timer clock of about 1193180 Hz is divided and
  // truncated: 60 gives 19886. At 18 the divisor would be 66287, too large for the timer's 16
  // bits.
  const std::vector<Case> cases = {{0, 62798},  {18, 62798}, {19, 62798}, {60, 19886},
                                   {50000, 23}, {60000, 23}, {1000, 1193}};
  std::vector<uint32_t> got;
  run([&] {
    for (const Case& c : cases) {
      xcrt::SetTimerFreq(c.freq);
      got.push_back(pc.pit().divisor());
    }
  });
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(got[i], cases[i].divisor) << cases[i].freq;
  EXPECT_EQ(pc.pit().mode(), 3);
}

TEST_F(XcrtTest, CursorShapeAndPosition) {
  uint8_t x = 0, y = 0;
  uint8_t hidden_start = 0, hidden_end = 0;
  run([&] {
    xcrt::init();
    xcrt::init_screen();
    xcrt::SetCursor(false);
    // Copied now, because SetCursor(true) changes the shape again before the program ends.
    hidden_start = pc.machine().video().cursor_start;
    hidden_end = pc.machine().video().cursor_end;
    xcrt::SetCursor(true);
    // Counts from 0, so the X appears at column 29, row 25 of the 1-based screen; writing it moves
    // the cursor on to x = 29.
    xcrt::SetCurPos(0, 28, 24);
    rt::write_char('X');  // the facility writes where SetCurPos put the cursor
    xcrt::GetCurPos(0, x, y);
  });
  EXPECT_EQ(hidden_start, 0x15);
  EXPECT_EQ(hidden_end, 0);
  EXPECT_EQ(pc.machine().video().cursor_start, 14);
  EXPECT_EQ(pc.machine().video().cursor_end, 15);
  EXPECT_EQ(screen_cells::text(screen(), 29, 25, 1), "X");
  EXPECT_EQ(x, 29);
  EXPECT_EQ(y, 24);
}

}  // namespace
