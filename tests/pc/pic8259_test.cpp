/*
 * Drives the pair of interrupt controllers by raising lines and acknowledging requests directly,
 * and by programming masks, EOIs and initialisation through their ports. Most tests keep
 * interrupts disabled and play the processor's part themselves; the last two let real handlers
 * run.
 */
#include "pc/pic8259.h"

#include <gtest/gtest.h>

#include "pc_fixture.h"

namespace {

// The pair as the BIOS leaves it, driven through its ports.
// Interrupts stay disabled unless a test enables them, so the port accesses
// that inspect the controllers deliver nothing.
struct PicTest : PcTest {
  PicTest() { m().cli(); }
  pc::PicPair& pic = pc.pic();
  void eoi_master() { m().out(0x20, 0x20); }
  void eoi_slave() { m().out(0xA0, 0x20); }
  // The command picks which register the next read of the same port returns, so the two accesses
  // must stay together: 0x0B gives the in-service bits, 0x0A the requests.
  uint8_t read_isr(uint16_t port) {
    m().out(port, 0x0B);
    return m().in(port);
  }
  uint8_t read_irr(uint16_t port) {
    m().out(port, 0x0A);
    return m().in(port);
  }
};

TEST_F(PicTest, FixedPrioritiesWithTheSlaveAtIrq2) {
  struct Case {
    int first, second;
    uint8_t first_vector;
  };
  // Whatever order they were raised in, the higher priority is acknowledged first.
  const Case cases[] = {
      {3, 1, 0x09}, {7, 0, 0x08}, {3, 12, 0x74}, {12, 1, 0x09}, {15, 8, 0x70}, {9, 2, 0x71},
  };
  for (const Case& c : cases) {
    pic.initialise_as_bios();
    pic.raise(c.first);
    pic.raise(c.second);
    ASSERT_TRUE(pic.has_request());
    EXPECT_EQ(pic.acknowledge(), c.first_vector) << c.first << " and " << c.second;
    pic.lower(c.first);
    pic.lower(c.second);
  }
}

TEST_F(PicTest, InServiceBlocksEqualAndLowerUntilNonSpecificEoi) {
  pic.raise(1);
  EXPECT_EQ(pic.acknowledge(), 0x09);
  pic.raise(3);
  EXPECT_FALSE(pic.has_request()) << "IRQ 3 waits behind IRQ 1 in service";
  pic.raise(0);
  EXPECT_EQ(pic.acknowledge(), 0x08) << "IRQ 0 preempts";
  EXPECT_EQ(read_isr(0x20), 0x03);
  eoi_master();
  EXPECT_EQ(read_isr(0x20), 0x02) << "the EOI clears the highest in-service bit";
  EXPECT_FALSE(pic.has_request());
  eoi_master();
  EXPECT_EQ(pic.acknowledge(), 0x0B);
  EXPECT_EQ(read_irr(0x20), 0x00);
}

TEST_F(PicTest, SlaveInterruptNeedsEoiAtBothControllers) {
  pc.irq_sources().mouse_event();
  EXPECT_EQ(read_irr(0x20), 0x04) << "the slave's request shows on master line 2";
  EXPECT_EQ(pic.acknowledge(), 0x74);
  EXPECT_EQ(read_isr(0x20), 0x04);
  EXPECT_EQ(read_isr(0xA0), 0x10);
  pic.pulse(3);
  eoi_slave();
  EXPECT_EQ(read_isr(0xA0), 0x00);
  EXPECT_FALSE(pic.has_request()) << "master line 2 is still in service";
  eoi_master();
  EXPECT_EQ(pic.acknowledge(), 0x0B);
}

TEST_F(PicTest, MaskedRequestsWaitInIrrUntilUnmasked) {
  m().out(0x21, 0x02);
  m().out(0xA1, 0x10);
  pic.pulse(1);
  pic.pulse(12);
  EXPECT_FALSE(pic.has_request());
  EXPECT_EQ(m().in(0x21), 0x02);
  m().out(0xA1, 0x00);
  // IRQ 1 would outrank IRQ 12 but is still masked at the master.
  EXPECT_EQ(pic.acknowledge(), 0x74);
  eoi_slave();
  eoi_master();
  m().out(0x21, 0x00);
  EXPECT_EQ(pic.acknowledge(), 0x09);
}

TEST_F(PicTest, EdgeTriggeredLinesLatchOneRequestPerRisingEdge) {
  pic.raise(5);
  pic.raise(5);
  EXPECT_EQ(pic.acknowledge(), 0x0D);
  eoi_master();
  EXPECT_FALSE(pic.has_request()) << "a line held high is no new request";
  pic.lower(5);
  pic.raise(5);
  EXPECT_TRUE(pic.has_request());
}

TEST_F(PicTest, InitialisationSequenceSetsTheVectorBase) {
  // The order is fixed: ICW1 to port 20h, then the vector base, the slave's line mask and the mode
  // to port 21h. With base 0x50, IRQ 6 arrives as 0x56.
  m().out(0x20, 0x11);
  m().out(0x21, 0x50);
  EXPECT_FALSE(pic.has_request()) << "no requests mid-sequence";
  m().out(0x21, 0x04);
  m().out(0x21, 0x01);
  EXPECT_EQ(m().in(0x21), 0x00) << "ICW1 cleared the mask";
  pic.pulse(6);
  EXPECT_EQ(pic.acknowledge(), 0x56);
}

TEST_F(PicTest, HardwareInterruptsReachTheCpuOnlyWithIfSet) {
  int* ticks = count_on_vector(0x08);
  m().advance_to(500'000'000);  // about nine timer periods
  EXPECT_EQ(*ticks, 0);
  // A line has a single request bit, so the periods that pass while interrupts are off merge into
  // one run of the handler.
  EXPECT_EQ(read_irr(0x20) & 1, 1) << "one request latched meanwhile";
  m().sti();
  EXPECT_EQ(*ticks, 1);
  m().advance_to(1'000'000'000);
  EXPECT_GE(*ticks, 9);
}

TEST_F(PicTest, DefaultHandlersAcknowledgeEveryDeviceInterrupt) {
  m().sti();
  for (int irq : {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}) {
    pic.pulse(irq);
    m().in(0x80);  // a safe point
    // A handler that left out an EOI would leave its bit set here and block later interrupts of
    // equal or lower priority.
    EXPECT_EQ(read_isr(0x20), 0) << irq;
    EXPECT_EQ(read_isr(0xA0), 0) << irq;
  }
  int* mouse = count_on_vector(0x74, true);
  pc.irq_sources().mouse_event();
  m().in(0x80);
  EXPECT_EQ(*mouse, 1);
}

}  // namespace
