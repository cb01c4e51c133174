/*
 * Checks that hardware interrupts can be cut off from their usual handlers and given back. The
 * fixture installs a mouse handler and a timer tick user before the program runs; the test then
 * raises device events while the vectors are redirected and again after they are restored.
 * Counters and controller registers are copied during the run and compared once it is over.
 */
#include "kwem/pic.h"

#include <gtest/gtest.h>

#include <array>

#include "pc/code_map.h"
#include "pc/pc.h"
#include "pc/program.h"

namespace {

namespace rt = pc::rt;

// Indexed by IRQ number: IRQ 0-7 use vectors 08h-0Fh and IRQ 8-15 use 70h-77h.
std::array<pc::FarPtr, 16> hardware_vectors() {
  std::array<pc::FarPtr, 16> v;
  for (int i = 0; i < 8; ++i) {
    v[size_t(i)] = rt::get_int_vec(uint8_t(0x08 + i));
    v[size_t(8 + i)] = rt::get_int_vec(uint8_t(0x70 + i));
  }
  return v;
}

struct PicTest : ::testing::Test {
  // Declared before `code`, which is built from this PC's machine.
  pc::Pc pc{pc::PcConfig{}};
  pc::CodeSegment code{pc.machine().code(), pc::layout::kTestCodeSegment};
  int mouse_handler_runs = 0;
  int user_ticks = 0;

  PicTest() {
    // A mouse driver that acknowledges both controllers, and a user of the
    // timer tick, both in place before the program starts.
    pc.machine().set_vector(0x74, code.add([this](pc::Regs&) {
      ++mouse_handler_runs;
      // IRQ 12 arrives through both controllers, so the end of interrupt goes to the slave and
      // then to the master.
      pc::port_out(0xA0, 0x20);
      pc::port_out(0x20, 0x20);
    }));
    pc.machine().set_vector(0x1C, code.add([this](pc::Regs&) { ++user_ticks; }));
  }
  uint32_t bios_ticks() { return pc.bios().tick_count(); }
};

TEST_F(PicTest, IsolationDropsDeviceInterruptsKeepsTheUserTickAndRestoresEveryVector) {
  std::array<pc::FarPtr, 16> before, redirected, after;
  uint32_t bios_ticks_before = 0, bios_ticks_during = 0;
  int user_ticks_before = 0, mouse_runs_during = 0;
  // Starting at FFh makes the later checks for 0 fail if the program never gets to read the
  // registers.
  uint8_t isr_master = 0xFF, isr_slave = 0xFF;
  uint64_t acks_before = 0, acks_during = 0;
  pc.run([&] {
    kwem::pic::init();
    before = hardware_vectors();
    kwem::pic::redirect_all_int();
    redirected = hardware_vectors();
    bios_ticks_before = bios_ticks();
    user_ticks_before = user_ticks;
    acks_before = pc.kbc().acknowledge_pulses();
    pc.irq_sources().mouse_event();
    pc.kbc().send(0x1E);  // a key with no keyboard driver installed
    // Half a second holds about nine ticks at 18.2 Hz, so asking for eight leaves room for where
    // the first one falls.
    rt::delay_ms(500);
    bios_ticks_during = bios_ticks();
    mouse_runs_during = mouse_handler_runs;
    isr_master = pc.pic().master().isr();
    isr_slave = pc.pic().slave().isr();
    acks_during = pc.kbc().acknowledge_pulses();
    kwem::pic::restore_all_int();
    after = hardware_vectors();
    pc.irq_sources().mouse_event();
    rt::delay_ms(100);
  });
  for (size_t i = 0; i < 16; ++i) EXPECT_NE(redirected[i], before[i]) << i;
  EXPECT_EQ(redirected[0x2], redirected[0x7]) << "IRQ 2-7 share one handler";
  EXPECT_EQ(redirected[8], redirected[15]) << "IRQ 8-15 share one handler";
  EXPECT_EQ(after, before);

  EXPECT_EQ(bios_ticks_during, bios_ticks_before) << "the system's timer handler does not run";
  EXPECT_GE(user_ticks, user_ticks_before + 8) << "INT 1Ch still comes on every tick (18.2 Hz)";
  EXPECT_EQ(mouse_runs_during, 0);
  // No bit may stay in service, since it would block further interrupts of the same or lower
  // priority.
  EXPECT_EQ(isr_master, 0);
  EXPECT_EQ(isr_slave, 0);
  EXPECT_EQ(pc.pic().slave().irr(), 0);
  // The one key sent must be acknowledged exactly once, even though it is thrown away.
  EXPECT_EQ(acks_during, acks_before + 1);
  EXPECT_TRUE(pc.kbc().drained());
  EXPECT_EQ(pc.machine().memory().read16(pc::bda::kKeyBufferHead),
            pc.machine().memory().read16(pc::bda::kKeyBufferTail))
      << "the BIOS key buffer stays empty";

  EXPECT_EQ(mouse_handler_runs, 1) << "after restore_all_int the mouse reaches its handler";
  EXPECT_GT(bios_ticks(), bios_ticks_during);
}

}  // namespace
