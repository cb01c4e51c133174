/*
 * Checks the PC's real-time clock through its index port 0x70 and data port 0x71, on emulated time
 * that moves only when a test calls advance_to(). The tests cover the time registers and their
 * formats, the moment a second turns, and the periodic interrupt with its acknowledgement through
 * register C.
 */
#include "pc/cmos.h"

#include <gtest/gtest.h>

#include "pc_fixture.h"

namespace {

struct CmosTest : PcTest {
  uint8_t reg(uint8_t index) {
    m().out(0x70, index);
    return m().in(0x71);
  }
  void set_reg(uint8_t index, uint8_t value) {
    m().out(0x70, index);
    m().out(0x71, value);
  }
  void set_time(int h, int mi, int s) {
    // Packs two decimal digits into one byte, so 23 becomes 0x23. The clock must be in BCD and
    // 24-hour mode for this to be understood.
    set_reg(0x04, uint8_t((h / 10) << 4 | h % 10));
    set_reg(0x02, uint8_t((mi / 10) << 4 | mi % 10));
    set_reg(0x00, uint8_t((s / 10) << 4 | s % 10));
  }
};

TEST_F(CmosTest, BcdTimeOfDayAdvancesWithPcTime) {
  EXPECT_EQ(reg(0x04), 0x09);
  EXPECT_EQ(reg(0x02), 0x05);
  EXPECT_EQ(reg(0x00), 0x07);
  EXPECT_EQ(reg(0x80 | 0x00), 0x07) << "bit 7 of the index is the NMI mask";
  // 61.5 seconds after 09:05:07 the clock shows 09:06:08.
  m().advance_to(61'500'000'000);
  EXPECT_EQ(reg(0x02), 0x06);
  EXPECT_EQ(reg(0x00), 0x08);
  set_time(23, 59, 59);
  m().advance_to(m().now_ns() + 2'000'000'000);
  EXPECT_EQ(reg(0x04), 0x00);
  EXPECT_EQ(reg(0x00), 0x01);
}

TEST_F(CmosTest, NextSecondIsWhereTheSecondsRegisterChanges) {
  for (int64_t now : {int64_t(61'500'000'000), int64_t(62'000'000'000), int64_t(62'999'999'999)}) {
    m().advance_to(now);
    int64_t next = pc.cmos().next_second_ns();
    EXPECT_GT(next, now);
    uint8_t before = reg(0x00);
    m().advance_to(next - 1);
    EXPECT_EQ(reg(0x00), before) << now;
    m().advance_to(next);
    EXPECT_NE(reg(0x00), before) << now;
  }
}

TEST_F(CmosTest, RegisterBSelectsBinaryAnd12HourFormats) {
  struct Case {
    int hour;
    uint8_t mode_b;
    uint8_t reads;
  };
  const Case cases[] = {
      {23, 0x02, 0x23}, {23, 0x06, 23},   {0, 0x00, 0x12},  {9, 0x00, 0x09},
      {12, 0x00, 0x92}, {13, 0x00, 0x81}, {23, 0x00, 0x91}, {23, 0x04, 0x8B},
  };
  for (const Case& c : cases) {
    // The time is set in BCD and 24-hour form before the case's mode is chosen, so the read shows
    // the conversion. Hour 23 reads 0x91 in 12-hour BCD, which is 11 with the PM bit 0x80, and
    // 0x8B in 12-hour binary.
    set_reg(0x0B, 0x02);
    set_time(c.hour, 30, 45);
    set_reg(0x0B, c.mode_b);
    EXPECT_EQ(reg(0x04), c.reads) << c.hour << " with B=" << int(c.mode_b);
    EXPECT_EQ(reg(0x00), (c.mode_b & 0x04) ? 45 : 0x45);
  }
}

TEST_F(CmosTest, PeriodicInterruptOnIrq8WhileEnabled) {
  int* periodic = &counters[0x70];
  m().set_vector(0x70, code.add([&](pc::Regs&) {
    ++*periodic;
    // Reading register C releases the interrupt line; without it the next tick would make no new
    // edge. The second controller is then acknowledged before the first.
    reg(0x0C);
    m().out(0xA0, 0x20);
    m().out(0x20, 0x20);
  }));
  m().advance_to(100'000'000);
  EXPECT_EQ(*periodic, 0) << "off at boot";
  set_reg(0x0A, 0x2F);  // 2 Hz
  set_reg(0x0B, 0x42);
  m().advance_to(m().now_ns() + 2'000'000'000);
  EXPECT_EQ(*periodic, 4);
  set_reg(0x0B, 0x02);
  m().advance_to(m().now_ns() + 2'000'000'000);
  EXPECT_EQ(*periodic, 4);
}

TEST_F(CmosTest, UnreadRegisterCHoldsTheLineSoNoFurtherEdge) {
  int* periodic = count_on_vector(0x70, true);
  set_reg(0x0A, 0x2F);
  set_reg(0x0B, 0x42);
  m().advance_to(m().now_ns() + 2'000'000'000);
  EXPECT_EQ(*periodic, 1);
  // 0xC0 is the interrupt request flag 0x80 together with the periodic flag 0x40.
  EXPECT_EQ(reg(0x0C), 0xC0);
  EXPECT_EQ(reg(0x0C), 0x00) << "reading clears the flags";
}

}  // namespace
