#pragma once
// A VBE BIOS extension with 4 MiB of video memory seen through a 64 KiB
// window at A000h. It fits itself into the video ROM: the video BIOS's
// INT 10h hands it the calls with AH=4Fh.
#include <array>
#include <bitset>
#include <cstdint>
#include <span>
#include <vector>

#include "pc/far_ptr.h"
#include "pc/regs.h"
#include "pc/reused_buffer.h"
#include "pc/vesa_mode.h"

namespace pc {

class Machine;

// What the adapter reports about itself; tests change it.
struct VesaIdentity {
  std::array<char, 4> signature{'V', 'E', 'S', 'A'};
  uint16_t version = 0x0102;
  std::vector<uint16_t> modes{vesa_mode::kNumber};
};

class VesaAdapter {
 public:
  static constexpr uint32_t kVideoMemoryBytes = 4u << 20;
  static constexpr uint32_t kWindowBytes = 0x10000;

  explicit VesaAdapter(Machine& machine, VesaIdentity identity = {});
  VesaAdapter(const VesaAdapter&) = delete;
  VesaAdapter& operator=(const VesaAdapter&) = delete;
  ~VesaAdapter();

  VesaIdentity& identity() { return identity_; }
  // The window position last set (in 64 KiB units), per window.
  uint16_t window_position(int window) const { return position_[window]; }
  // All of video memory, with what the program wrote through the window.
  std::span<const uint8_t> video_memory();

 private:
  void serve(Regs& regs);
  void answer(Regs& regs);
  void controller_info(Regs& regs);
  void mode_info(Regs& regs);
  void set_mode(Regs& regs);
  void window_control(Regs& regs);
  bool offers(uint16_t mode) const;
  // Video memory behind the window gets the window's bytes, and the window
  // then shows `bank`.
  void map_bank(uint16_t bank);
  void sync_window();
  // Zeroes the banks written since they were last cleared.
  void clear_written_banks();
  std::span<uint8_t> window();

  static constexpr uint16_t kBanks = kVideoMemoryBytes / kWindowBytes;

  Machine& machine_;
  VesaIdentity identity_;
  ReusedBuffer vram_;
  // Banks that may hold bytes other than zero: a mode set clears only these.
  std::bitset<kBanks> written_;
  std::array<uint16_t, 2> position_{};
  uint16_t mapped_bank_ = 0;
};

}  // namespace pc
