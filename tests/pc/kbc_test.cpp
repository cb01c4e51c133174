/*
 * Exercises the keyboard controller through ports 60h, 61h and 64h, with interrupts disabled so
 * that no handler takes a byte before the test reads it.
 */
#include "pc/kbc.h"

#include <gtest/gtest.h>

#include "pc_fixture.h"

namespace {

struct KbcTest : PcTest {
  KbcTest() { m().cli(); }
  pc::KeyboardController& kbc = pc.kbc();
  // Writing 0Ah selects the request register for the next read of port 20h; bit 1 is IRQ 1.
  bool irq1_requested() {
    m().out(0x20, 0x0A);
    return m().in(0x20) & 0x02;
  }
};

TEST_F(KbcTest, HoldsOneByteAtATime) {
  kbc.send(0x1E);
  kbc.send(0x9E);
  EXPECT_EQ(m().in(0x64) & 1, 1);
  EXPECT_TRUE(irq1_requested());
  // Taking the first request clears it, so the later check needs a new one for 0x9E.
  pc.pic().acknowledge();
  EXPECT_EQ(m().in(0x60), 0x1E);
  EXPECT_EQ(m().in(0x64) & 1, 0);
  EXPECT_EQ(m().in(0x60), 0x1E) << "a second handler reading 60h sees the same byte";
  EXPECT_FALSE(kbc.drained());
  m().advance_to(m().now_ns() + pc::KeyboardController::kByteIntervalNs);
  EXPECT_EQ(m().in(0x64) & 1, 1) << "the next byte follows the read";
  m().out(0x20, 0x20);
  EXPECT_TRUE(irq1_requested());
  EXPECT_EQ(m().in(0x60), 0x9E);
  EXPECT_TRUE(kbc.drained());
}

TEST_F(KbcTest, CountsAcknowledgePulsesOnPort61) {
  m().out(0x61, 0x03);
  m().out(0x61, 0x83);
  EXPECT_EQ(kbc.acknowledge_pulses(), 0u);
  m().out(0x61, 0x03);
  EXPECT_EQ(kbc.acknowledge_pulses(), 1u);
  m().out(0x61, 0x03);
  EXPECT_EQ(kbc.acknowledge_pulses(), 1u);
  EXPECT_EQ(m().in(0x61), 0x03);
}

}  // namespace
