/*
 * Runs the clock on an emulated PC whose CMOS time starts at 09:05:07 and checks that its
 * interrupt output disturbs neither the text window nor the cursor. Values are captured inside
 * pc.run and compared after it returns.
 */
#include "kwem/clock.h"

#include <gtest/gtest.h>

#include "kwem/screen_cells.h"
#include "kwem/xcrt.h"
#include "pc/pc.h"
#include "pc/program.h"

namespace {

namespace rt = pc::rt;
using screen_cells::text;

TEST(Clock, TicksAtSixtyHertzInTheTopLineAndLeavesWindowAndCursorAlone) {
  pc::PcConfig config;
  config.cmos_seconds_of_day = 9 * 3600 + 5 * 60 + 7;
  pc::Pc pc(config);
  uint32_t divisor = 0;
  pc::FarPtr vector_before, vector_after;
  rt::WindowCorners corners;
  std::optional<screen_cells::Snapshot> ticking;
  pc.run([&] {
    kwem::clock::init();
    divisor = pc.pit().divisor();
    kwem::xcrt::init_screen();
    kwem::xcrt::SetColor(15, 4);
    rt::window(23, 23, 56, 28);
    rt::write("User: ");
    vector_before = rt::get_int_vec(0x1C);
    kwem::clock::init_clock();
    // At 60 ticks a second, 2100 ms is 126 ticks, two full seconds, so the clock shows 09:05:09.
    rt::delay_ms(2100);
    ticking.emplace(pc.machine().screen());
    rt::write("x");  // lands where the interrupted output left off
    corners = rt::window_corners();
    kwem::clock::exit_clock();
    vector_after = rt::get_int_vec(0x1C);
    rt::delay_ms(3000);
  });
  EXPECT_EQ(divisor, 19886u);
  EXPECT_EQ(vector_after, vector_before);
  EXPECT_EQ(text(*ticking, 69, 1, 10), "[09:05:09]");
  // Zero-based: the window starts at column 23, and six characters later the cursor is at column
  // 29, here 28.
  EXPECT_EQ(ticking->cursor_column, 28);
  EXPECT_EQ(ticking->cursor_row, 22);
  screen_cells::Snapshot end(pc.machine().screen());
  EXPECT_EQ(text(end, 1, 1, 80), std::string(68, ' ') + "[09:05:09]" + std::string(2, ' '))
      << "the last clock text stays after exit_clock, and nothing else changes";
  EXPECT_EQ(screen_cells::attribute(end, 69, 1), 0x4F);
  EXPECT_EQ(screen_cells::attribute(end, 80, 1), 0x07);
  EXPECT_EQ(text(end, 23, 23, 8), "User: x ");
  // Row in the high byte, column in the low byte, both zero-based.
  EXPECT_EQ(corners.min, 22 << 8 | 22);
  EXPECT_EQ(corners.max, 27 << 8 | 55);
}

}  // namespace
