/*
 * Exercises the VBE adapter through interrupt 10h, as a guest program would: information calls,
 * mode setting and the 64 KiB window that shows one bank of the 4 MiB video memory at a time.
 * Calls leave their answers in a block in guest memory, which the tests read field by field; AX
 * comes back as 004Fh for success and 014Fh for failure. Further tests cover fitting and removing
 * the adapter and the reuse of its memory by the next PC on the same thread.
 */
#include "pc/vesa_adapter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "pc/layout.h"
#include "pc/machine.h"
#include "pc/vga_bios.h"

namespace {

// Far pointers are written offset first, so the information block lies at 3000:0000.
constexpr pc::FarPtr kBlock{0x0000, 0x3000};
constexpr pc::FarPtr kWindow{0x0000, pc::layout::kVesaWindowSegment};

// A machine with the video BIOS and the VBE adapter.
struct VesaPc {
  // The machine must be declared first: the video BIOS and the adapter are built on it, and
  // members are destroyed in reverse order, so it goes last.
  pc::Machine m;
  pc::VgaBios vga{m};
  pc::VesaAdapter vesa{m};

  // Overwrites AX, ES and DI in its own copy of the registers, so callers pass arguments in BX, CX
  // and DX and read the answer from the returned copy.
  pc::Regs vbe(uint8_t function, pc::Regs r = {}) {
    r.ax = uint16_t(0x4F00 | function);
    r.es = kBlock.seg;
    r.di = kBlock.ofs;
    m.intr(0x10, r);
    return r;
  }
  // BH stays 0, which asks to move the window; BL names the window, and DX counts in units of the
  // granularity, here 64 KiB.
  pc::Regs set_window(uint8_t window, uint16_t position) {
    pc::Regs r;
    r.bx = window;
    r.dx = position;
    return vbe(0x05, r);
  }
  pc::Regs set_mode(uint16_t mode) {
    pc::Regs r;
    r.bx = mode;
    return vbe(0x02, r);
  }
  uint16_t field16(uint16_t at) { return m.memory().read16(kBlock + at); }
  uint8_t field8(uint16_t at) { return m.memory().read8(kBlock + at); }
};

struct VesaAdapterTest : ::testing::Test, VesaPc {};

TEST_F(VesaAdapterTest, ControllerInformationNamesTheAdapterAndItsModes) {
  EXPECT_EQ(vbe(0x00).ax, 0x004F);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.memory().span(kBlock, 4).data()), 4),
            "VESA");
  EXPECT_EQ(field16(4), 0x0102);
  EXPECT_EQ(field16(18), 64);  // 4 MiB
  pc::FarPtr modes = m.memory().read_far(kBlock + 14);
  EXPECT_EQ(m.memory().read16(modes), 0x11B);
  // FFFFh ends the mode list, so 11Bh is the only mode offered.
  EXPECT_EQ(m.memory().read16(modes + 2), 0xFFFF);
  pc::FarPtr oem = m.memory().read_far(kBlock + 6);
  EXPECT_NE(m.memory().read8(oem), 0);
}

TEST_F(VesaAdapterTest, ModeInformationOf11Bh) {
  pc::Regs r;
  r.cx = 0x11B;
  EXPECT_EQ(vbe(0x01, r).ax, 0x004F);
  EXPECT_EQ(field16(0) & 0x19, 0x19);  // supported, colour, graphics
  EXPECT_EQ(field16(4), 64);           // granularity
  EXPECT_EQ(field16(6), 64);           // window size
  EXPECT_EQ(field16(8), 0xA000);
  EXPECT_EQ(field16(10), 0xA000);
  // Three bytes a pixel: 1280 x 3 = 3840 bytes a line.
  EXPECT_EQ(field16(16), 3840);
  EXPECT_EQ(field16(18), 1280);
  EXPECT_EQ(field16(20), 1024);
  EXPECT_EQ(field8(25), 24);

  r.cx = 0x118;
  EXPECT_EQ(vbe(0x01, r).ax, 0x014F);
  // The mode list is consulted at every call, so emptying it now makes both the information call
  // and the mode set refuse a mode that worked before.
  vesa.identity().modes.clear();
  r.cx = 0x11B;
  EXPECT_EQ(vbe(0x01, r).ax, 0x014F);
  EXPECT_EQ(set_mode(0x11B).ax, 0x014F);
}

TEST_F(VesaAdapterTest, OtherVideoCallsReachTheVideoBios) {
  set_mode(0x11B);
  EXPECT_EQ(m.video().mode, pc::Screen::Mode::Graphics);
  pc::Regs r;
  r.ax = 0x0003;
  m.intr(0x10, r);
  EXPECT_EQ(m.video().mode, pc::Screen::Mode::Text);
}

TEST_F(VesaAdapterTest, TheWindowShowsTheBankItWasMovedTo) {
  ASSERT_EQ(set_mode(0x11B).ax, 0x004F);
  EXPECT_EQ(m.video().width, 1280);
  EXPECT_EQ(m.video().height, 1024);
  EXPECT_EQ(m.video().bytes_per_line, 3840);
  m.memory().write8(kWindow + 0xFFFF, 0x11);  // bank 0, last byte
  EXPECT_EQ(set_window(0, 1).ax, 0x004F);
  EXPECT_EQ(m.memory().read8(kWindow + 0xFFFF), 0);
  m.memory().write8(kWindow, 0x22);  // bank 1, first byte
  set_window(1, 1);                  // the same bank again changes nothing
  EXPECT_EQ(m.memory().read8(kWindow), 0x22);
  // Bank 59 is the last one with visible bytes: 60 x 65536 = 3,932,160, which is exactly 3840 x
  // 1024, so offset FFFFh in it is the framebuffer's final byte.
  set_window(0, 59);
  m.memory().write8(kWindow + 0xFFFF, 0x33);  // the last visible byte

  auto fb = m.video().framebuffer();
  ASSERT_EQ(fb.size(), 3840u * 1024u);
  EXPECT_EQ(fb[0xFFFF], 0x11);
  EXPECT_EQ(fb[0x10000], 0x22);
  EXPECT_EQ(fb[fb.size() - 1], 0x33);
  set_window(0, 0);
  EXPECT_EQ(m.memory().read8(kWindow + 0xFFFF), 0x11);
  EXPECT_EQ(vesa.window_position(0), 0);
  EXPECT_EQ(vesa.window_position(1), 1);
}

TEST_F(VesaAdapterTest, APositionBeyondVideoMemoryFails) {
  set_mode(0x11B);
  // 4 MiB holds 64 banks, numbered 0 to 63. A refused move must leave the window on bank 63 and
  // the memory at its full size.
  set_window(0, 63);
  m.memory().write8(kWindow, 0x44);
  EXPECT_EQ(set_window(0, 64).ax, 0x014F);
  EXPECT_EQ(set_window(0, 0xFFFF).ax, 0x014F);
  EXPECT_EQ(vesa.window_position(0), 63);
  EXPECT_EQ(vesa.video_memory().size(), pc::VesaAdapter::kVideoMemoryBytes);
  EXPECT_EQ(vesa.video_memory()[63u << 16], 0x44);
}

TEST_F(VesaAdapterTest, AModeSetClearsVideoMemoryAndMovesBothWindowsHome) {
  set_mode(0x11B);
  set_window(0, 5);
  set_window(1, 5);
  m.memory().write8(kWindow + 7, 0x55);
  // Setting the mode that is already active must clear as well. The byte is checked directly in
  // video memory and then again through the window.
  set_mode(0x11B);
  EXPECT_EQ(vesa.window_position(0), 0);
  EXPECT_EQ(vesa.window_position(1), 0);
  EXPECT_EQ(vesa.video_memory()[(5u << 16) + 7], 0);
  set_window(0, 5);
  EXPECT_EQ(m.memory().read8(kWindow + 7), 0);
}

// The adapter is part of the video ROM, whichever of the two is set up
// first; without it the video BIOS leaves a VBE call unanswered.
TEST(VesaAdapterFitting, WorksWhicheverPartComesFirstAndGoesWithTheAdapter) {
  pc::Machine m;
  // The adapter is fitted before the video BIOS here, the reverse of VesaPc. It sits in a
  // unique_ptr so that it can be removed while the machine lives on.
  auto vesa = std::make_unique<pc::VesaAdapter>(m);
  pc::VgaBios vga{m};
  pc::Regs r;
  r.ax = 0x4F02;
  r.bx = 0x11B;
  m.intr(0x10, r);
  EXPECT_EQ(r.ax, 0x004F);
  EXPECT_EQ(m.video().mode, pc::Screen::Mode::Graphics);
  vesa.reset();
  r = {};
  r.ax = 0x4F00;
  m.intr(0x10, r);
  EXPECT_EQ(r.ax, 0x4F00) << "no adapter, no VBE";
}

// The address space and video memory are kept for the next PC of the thread:
// it must find them as zero as fresh ones, whatever the last PC wrote.
TEST(ReusedPcMemory, TheNextMachineAndAdapterStartAllZero) {
  constexpr pc::FarPtr kAcrossPages{0x0FFF, 0x4000};  // the last byte of a 4 KiB page and the next
  std::vector<const uint8_t*> buffers;
  for (int pass = 0; pass < 2; ++pass) {
    // Built inside the loop so that the first PC is destroyed, and its memory given back, before
    // the second asks for some.
    VesaPc pc;
    EXPECT_TRUE(std::ranges::all_of(pc.vesa.video_memory(), [](uint8_t b) { return b == 0; }));
    auto heap = pc.m.memory().span(kBlock, 0x10000);
    EXPECT_TRUE(std::ranges::all_of(heap, [](uint8_t b) { return b == 0; }));
    auto straddled = pc.m.memory().span(kAcrossPages, 2);
    EXPECT_TRUE(std::ranges::all_of(straddled, [](uint8_t b) { return b == 0; }));
    pc.set_mode(0x11B);
    // The first, a middle and the last bank are filled; adding 1 keeps bank 0's filling from being
    // zero, which would prove nothing.
    for (uint16_t bank : {0, 17, 63}) {
      pc.set_window(0, bank);
      pc.m.memory().fill(kWindow, 0x10000, uint8_t(bank + 1));
    }
    pc.set_window(0, 0);
    pc.m.memory().fill(kBlock, 0x10000, 0xEE);
    // The two bytes fall in pages 40h and 41h, so clearing only the page of the first byte would
    // leave EEh behind for the next pass.
    pc.m.memory().write16(kAcrossPages, 0xEEEE);
    buffers.push_back(pc.vesa.video_memory().data());
  }
  // The first pointer is stale by now; only the addresses are compared, and nothing is read
  // through it.
  EXPECT_EQ(buffers[0], buffers[1]) << "the video memory was not reused";
}

}  // namespace
