/*
 * Checks mode detection and mode setting against the VESA adapter of an emulated PC. Each body
 * runs as a program inside a new pc::Pc, after a callback has prepared the adapter and
 * vesa::init() has run.
 */
#include "kwem/vesa.h"

#include <gtest/gtest.h>

#include "pc/pc.h"

namespace {

namespace vesa = kwem::vesa;

void run(const std::function<void(pc::Pc&)>& prepare, const std::function<void()>& program) {
  pc::Pc pc(pc::PcConfig{});
  prepare(pc);
  auto result = pc.run([&] {
    vesa::init();
    program();
  });
  EXPECT_EQ(result.exit_code, 0) << result.message;
}

TEST(Vesa, CheckVesaWantsVersion12TheSignatureAndTheMode) {
  struct Case {
    std::array<char, 4> signature;
    uint16_t version;
    std::vector<uint16_t> modes;
    bool usable;
  } cases[] = {
      {{'V', 'E', 'S', 'A'}, 0x0102, {0x11B}, true},
      {{'V', 'E', 'S', 'A'}, 0x0300, {0x101, 0x11B}, true},
      {{'V', 'E', 'S', 'A'}, 0x0101, {0x11B}, false},
      {{'v', 'E', 'S', 'A'}, 0x0200, {0x11B}, false},
      {{'V', 'B', 'E', '2'}, 0x0200, {0x11B}, false},
      {{'V', 'E', 'S', 'A'}, 0x0200, {0x101}, false},
  };
  for (const Case& c : cases) {
    run(
        [&](pc::Pc& pc) {
          pc.vesa().identity() = {c.signature, c.version, c.modes};
        },
        [&] { EXPECT_EQ(vesa::CheckVESA(0x11B), c.usable) << c.version; });
  }
}

TEST(Vesa, InitVesaModusMovesBothWindowsToBank0) {
  // Points at the Pc that lives inside run(), so it may be used only while the program is running.
  pc::Pc* seen = nullptr;
  run([&](pc::Pc& pc) { seen = &pc; },
      [&] {
        EXPECT_FALSE(vesa::InitVESAModus(0x11B));
        // True means failure in these calls: bank 64 and mode 0x118 are refused, and the refused
        // mode leaves mem_bank at 7. Starting from 7 makes the later zeros the work of
        // InitVESAModus.
        vesa::mem_bank = 7;
        EXPECT_FALSE(vesa::SetSVGAVideoMemoryWindow(0, 7));
        EXPECT_FALSE(vesa::SetSVGAVideoMemoryWindow(1, 7));
        EXPECT_TRUE(vesa::SetSVGAVideoMemoryWindow(0, 64));
        EXPECT_TRUE(vesa::InitVESAModus(0x118));
        EXPECT_EQ(vesa::mem_bank, 7);
        EXPECT_FALSE(vesa::InitVESAModus(0x11B));
        EXPECT_EQ(vesa::mem_bank, 0);
        EXPECT_EQ(seen->vesa().window_position(0), 0);
        EXPECT_EQ(seen->vesa().window_position(1), 0);
      });
}

}  // namespace
