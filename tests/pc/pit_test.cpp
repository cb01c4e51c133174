/*
 * Programs the interval timer through ports 43h and 40h and checks its rate, a half-written count,
 * a latched read and a late fire. The divisor follows control byte 36h as low byte, then high
 * byte; advance_to then moves the machine's time, and ticks are counted at vector 08h.
 */
#include "pc/pit.h"

#include <gtest/gtest.h>

#include "pc_fixture.h"

namespace {

struct PitTest : PcTest {
  void program_divisor(uint16_t divisor) {
    m().out(0x43, 0x36);
    m().out(0x40, uint8_t(divisor));
    m().out(0x40, uint8_t(divisor >> 8));
  }
};

TEST_F(PitTest, TickRateFollowsTheDivisor) {
  struct Case {
    uint16_t divisor;
    int ticks_per_10s;
  };
  // Divisor 0 stands for 65536: the input clock of about 1,193,182 Hz divided by that gives 18.2
  // ticks a second, so 182 in ten seconds.
  const Case cases[] = {{0, 182}, {19886, 600}, {62798, 190}, {23, 518773}};
  int* ticks = count_on_vector(0x08);
  for (const Case& c : cases) {
    program_divisor(c.divisor);
    int before = *ticks;
    int64_t start = m().now_ns();
    m().advance_to(start + 10'000'000'000);
    EXPECT_NEAR(*ticks - before, c.ticks_per_10s, 1) << c.divisor;
  }
}

TEST_F(PitTest, ControlByteStopsTheCounterUntilTheCountIsComplete) {
  m().out(0x43, 0x36);
  m().out(0x40, 0x10);
  EXPECT_FALSE(pc.pit().next_event_ns()) << "half a count: not counting";
  m().out(0x40, 0x00);
  EXPECT_EQ(pc.pit().divisor(), 0x10u);
  m().out(0x43, 0x76);  // channel 1: ignored
  EXPECT_TRUE(pc.pit().next_event_ns());
}

TEST_F(PitTest, LatchedCountReadsLowThenHigh) {
  program_divisor(1000);
  m().advance_to(m().now_ns() + 400'000);  // 477 input cycles
  m().out(0x43, 0x00);
  uint16_t count = m().in(0x40);
  count |= uint16_t(m().in(0x40) << 8);
  EXPECT_NEAR(count, 1000 - 477, 1);
}

TEST_F(PitTest, LateFireSkipsMissedCyclesAndRaisesOneRequest) {
  // Interrupts stay off so that the request is still pending when OCW3 0Ah selects the request
  // register for reading.
  m().cli();
  int64_t first = *pc.pit().next_event_ns();
  pc.pit().fire(first + 3'600'000'000'000);  // an hour late
  EXPECT_GT(*pc.pit().next_event_ns(), first + 3'600'000'000'000);
  EXPECT_NEAR(double(pc.pit().ticks()), 3600 * 18.2065, 1.0);
  m().out(0x20, 0x0A);
  EXPECT_EQ(m().in(0x20) & 1, 1);
}

}  // namespace
