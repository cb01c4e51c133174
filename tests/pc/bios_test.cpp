/*
 * Exercises the timer, keyboard, video and DOS services as a program meets them, through software
 * interrupts, I/O ports and the BIOS data area. Time is that of the simulated PC: a test advances
 * it to a chosen nanosecond and the interrupts due by then run, so tick counts can be stated in
 * advance. Scan codes go in at the keyboard controller and come out as keys from INT 16h.
 */
#include "pc/bios.h"

#include <gtest/gtest.h>

#include "pc_fixture.h"

namespace {

struct BiosTest : PcTest {
  uint32_t ticks() { return pc.bios().tick_count(); }
  // Leaves two byte intervals of PC time after each scan code, so that the keyboard interrupt can
  // take it before the next arrives.
  void type(std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) {
      pc.kbc().send(b);
      m().safe_point();
      m().advance_to(m().now_ns() + 2 * pc::KeyboardController::kByteIntervalNs);
    }
  }
  uint16_t int16(uint16_t ax) {
    pc::Regs r;
    r.ax = ax;
    m().intr(0x16, r);
    return r.ax;
  }
};

TEST_F(BiosTest, TickCountStartsAtTheCmosTimeAndCounts) {
  // 09:05:07 is 32 707 s after midnight.
  EXPECT_EQ(ticks(), uint32_t(32707ull * pc::Bios::kTicksPerDay / 86400));
  uint32_t start = ticks();
  m().advance_to(10'000'000'000);
  EXPECT_NEAR(double(ticks() - start), 182.0, 1.0);
}

TEST_F(BiosTest, TimerTickChainsInt1cBeforeItsEoi) {
  int user_ticks = 0;
  uint8_t isr_inside = 0;
  m().set_vector(0x1C, code.add([&](pc::Regs&) {
    ++user_ticks;
    // Command 0Bh makes the next read of port 20h return the in-service register, where bit 0
    // stands for IRQ 0.
    m().out(0x20, 0x0B);
    isr_inside = m().in(0x20);
  }));
  m().advance_to(200'000'000);
  // A tick comes about every 54.9 ms, so 200 ms hold three.
  EXPECT_EQ(user_ticks, 3);
  EXPECT_EQ(isr_inside & 1, 1) << "IRQ 0 is still in service while INT 1Ch runs";
  m().out(0x20, 0x0B);
  EXPECT_EQ(m().in(0x20), 0) << "and acknowledged after it";
}

TEST_F(BiosTest, TickCountRollsOverAtMidnight) {
  mem().write32(pc::bda::kTickCount, pc::Bios::kTicksPerDay - 1);
  // 60 ms have room for one tick but not two, so the count goes from the day's last value to 0 and
  // no further.
  m().advance_to(60'000'000);
  EXPECT_EQ(ticks(), 0u);
  EXPECT_EQ(mem().read8(pc::bda::kMidnightFlag), 1);
}

TEST_F(BiosTest, KeyboardInterruptFillsTheKeyBufferAndAcknowledges) {
  // Fifteen bytes make five keys: releases (bit 7 set), the Shift and Ctrl codes and the E0h
  // prefixes are acknowledged but add nothing to the buffer.
  type({0x1E, 0x9E, 0x2A, 0x1E, 0x9E, 0xAA, 0x1D, 0x2E, 0xAE, 0x9D, 0xE0, 0x1C, 0xE0, 0x9C, 0x3B});
  EXPECT_EQ(pc.bios().buffered_keys(), 5);
  EXPECT_EQ(int16(0x0100), 0x1E61) << "peek";
  EXPECT_EQ(int16(0x0000), 0x1E61);  // a
  EXPECT_EQ(int16(0x0000), 0x1E41);  // Shift+a
  EXPECT_EQ(int16(0x0000), 0x2E03);  // Ctrl+c
  EXPECT_EQ(int16(0x0000), 0x1C0D);  // keypad Enter
  EXPECT_EQ(int16(0x0000), 0x3B00);  // F1
  EXPECT_EQ(mem().read8(pc::bda::kShiftFlags), 0) << "all modifiers released";
  EXPECT_EQ(pc.kbc().acknowledge_pulses(), 15u);
  m().out(0x20, 0x0B);
  EXPECT_EQ(m().in(0x20), 0);
}

TEST_F(BiosTest, FullKeyBufferDropsFurtherKeys) {
  for (int i = 0; i < 20; ++i) type({0x39});
  EXPECT_EQ(pc.bios().buffered_keys(), 15);
}

TEST_F(BiosTest, KeyServiceWaitsForAKey) {
  int user_ticks = 0;
  m().set_vector(0x1C, code.add([&](pc::Regs&) {
    // The key is sent only from the fifth tick, so the service must let interrupts in while it
    // waits, although it is called with them off.
    if (++user_ticks == 5) pc.kbc().send(0x10);
  }));
  m().cli();
  EXPECT_EQ(int16(0x0000), 0x1071);
  EXPECT_EQ(user_ticks, 5);
  EXPECT_FALSE(m().interrupt_flag()) << "the caller's IF comes back";
  EXPECT_GT(m().now_ns(), 4 * 54'000'000);
}

TEST_F(BiosTest, VideoBiosSetsUp80x50Text) {
  // A cell that is not blank beforehand, so that the mode set has something to clear.
  mem().write16({0, pc::layout::kTextSegment}, 0x1F41);
  // Selects 400 scan lines for the next mode set: 25 rows of 16 lines, then 50 rows once function
  // 1112h loads the 8-line font.
  int10(0x1202, 0x0030);
  EXPECT_EQ(last.al(), 0x12);
  int10(0x0003);
  EXPECT_EQ(m().video().text_rows, 25);
  EXPECT_EQ(mem().read16({0, pc::layout::kTextSegment}), 0x0720) << "mode set clears";
  int10(0x1112, 0x0000);
  EXPECT_EQ(m().video().text_rows, 50);
  EXPECT_EQ(mem().read8(pc::bda::kRowsMinusOne), 49);
  int10(0x0100, 0, 0x1500);
  EXPECT_FALSE(m().screen().cursor_visible());
  int10(0x0100, 0, 0x0E0F);
  EXPECT_EQ(m().video().cursor_start, 14);
  EXPECT_EQ(m().video().cursor_end, 15);
  int10(0x0200, 0, 0, 0x1844);
  EXPECT_EQ(m().screen().cursor_row, 0x18);
  EXPECT_EQ(m().screen().cursor_column, 0x44);
  int10(0x0300);
  EXPECT_EQ(last.dx, 0x1844);
  EXPECT_EQ(last.cx, 0x0E0F);
}

TEST_F(BiosTest, DosVectorsAndExit) {
  pc::Regs r;
  r.ax = 0x2560;
  r.ds = 0x1234;
  r.dx = 0x5678;
  m().intr(0x21, r);
  // Cleared so that ES:BX can only come from function 35h, not from the values set above.
  r = {};
  r.ax = 0x3560;
  m().intr(0x21, r);
  EXPECT_EQ(r.es, 0x1234);
  EXPECT_EQ(r.bx, 0x5678);
  r.ax = 0x3D00;
  m().intr(0x21, r);
  EXPECT_TRUE(r.carry) << "no drive: file functions fail";
  EXPECT_EQ(r.ax, 1);
  r.ax = 0x4C07;
  // Function 4Ch ends the program by throwing Stop with AL as the exit code, so coming back from
  // the interrupt is the failure.
  try {
    m().intr(0x21, r);
    FAIL() << "4Ch returned";
  } catch (const pc::Stop& stop) {
    EXPECT_EQ(stop.exit_code, 7);
  }
}

}  // namespace
