#include "pc/vesa_adapter.h"

#include <algorithm>
#include <cstring>

#include "pc/layout.h"
#include "pc/machine.h"
#include "pc/trace.h"
#include "pc/wiping.h"

namespace pc {

namespace {

constexpr uint16_t kVbeSupported = 0x004F;  // AL=4Fh, AH=00h
constexpr uint16_t kVbeFailed = 0x014F;     // AL=4Fh, AH=01h
constexpr uint16_t kGranularityKb = 64;

constexpr uint16_t kWidth = vesa_mode::kWidth;
constexpr uint16_t kHeight = vesa_mode::kHeight;
constexpr uint16_t kBytesPerLine = kWidth * vesa_mode::kPixelBytes;

// Where inside the caller's 256-byte controller block the mode list and the
// OEM text go (its reserved area, as VBE 1.x BIOSes commonly place them).
constexpr uint16_t kModeListOffset = 0x22;
constexpr uint16_t kOemStringOffset = 0xC0;
constexpr char kOemString[] = "Tovrek VBE adapter";

class Block {
 public:
  explicit Block(size_t size) : bytes_(size, 0) {}
  void put8(size_t at, uint8_t v) { bytes_[at] = v; }
  void put16(size_t at, uint16_t v) {
    bytes_[at] = uint8_t(v);
    bytes_[at + 1] = uint8_t(v >> 8);
  }
  void put_far(size_t at, FarPtr p) {
    put16(at, p.ofs);
    put16(at + 2, p.seg);
  }
  void put_bytes(size_t at, const void* data, size_t n) { std::memcpy(&bytes_[at], data, n); }
  void store(Memory& memory, FarPtr at) const {
    std::ranges::copy(bytes_, memory.span(at, uint32_t(bytes_.size())).begin());
  }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace

VesaAdapter::VesaAdapter(Machine& machine, VesaIdentity identity)
    : machine_(machine), identity_(std::move(identity)), vram_(kVideoMemoryBytes) {
  machine_.video().vbe = [this](Regs& r) { serve(r); };
  list_secret_area(vram_.data(), kVideoMemoryBytes);  // a decrypted picture is shown here
}

// Video memory goes back wiped, for the next PC that reuses it: every bank
// that may hold a picture is cleared.
VesaAdapter::~VesaAdapter() {
  machine_.video().framebuffer = nullptr;
  machine_.video().vbe = nullptr;
  unlist_secret_area(vram_.data());
  clear_written_banks();
}

void VesaAdapter::serve(Regs& regs) {
  if (!trace::on(trace::Topic::Vesa)) return answer(regs);
  const Regs call = regs;
  answer(regs);
  trace::print(trace::Topic::Vesa,
               "function 4F%02Xh BX=%04X CX=%04X DX=%04X ES:DI=%04X:%04X: AX=%04X", call.al(),
               call.bx, call.cx, call.dx, call.es, call.di, regs.ax);
}

void VesaAdapter::answer(Regs& regs) {
  switch (regs.al()) {
    case 0x00:
      return controller_info(regs);
    case 0x01:
      return mode_info(regs);
    case 0x02:
      return set_mode(regs);
    case 0x05:
      return window_control(regs);
    default:
      trace::unmodelled("VBE function 4F%02Xh (it fails)", regs.al());
      regs.ax = kVbeFailed;
  }
}

bool VesaAdapter::offers(uint16_t mode) const {
  return mode == vesa_mode::kNumber && std::ranges::count(identity_.modes, mode) > 0;
}

void VesaAdapter::controller_info(Regs& regs) {
  FarPtr at{regs.di, regs.es};
  Block info(256);
  info.put_bytes(0, identity_.signature.data(), 4);
  info.put16(4, identity_.version);
  info.put_far(6, at + kOemStringOffset);
  info.put_far(14, at + kModeListOffset);
  info.put16(18, uint16_t(kBanks));  // total memory in 64 KiB units
  size_t listed =
      std::min<size_t>(identity_.modes.size(), (kOemStringOffset - kModeListOffset) / 2 - 1);
  for (size_t i = 0; i < listed; ++i) info.put16(kModeListOffset + 2 * i, identity_.modes[i]);
  info.put16(kModeListOffset + 2 * listed, 0xFFFF);
  info.put_bytes(kOemStringOffset, kOemString, sizeof kOemString);
  info.store(machine_.memory(), at);
  regs.ax = kVbeSupported;
}

void VesaAdapter::mode_info(Regs& regs) {
  if (!offers(regs.cx & 0x3FFF)) {
    regs.ax = kVbeFailed;
    return;
  }
  Block info(256);
  info.put16(0, 0x001B);  // supported, extended information, colour, graphics
  info.put8(2, 0x07);     // window A: relocatable, readable, writable
  info.put8(3, 0x07);     // window B likewise, at the same segment
  info.put16(4, kGranularityKb);
  info.put16(6, kGranularityKb);
  info.put16(8, layout::kVesaWindowSegment);
  info.put16(10, layout::kVesaWindowSegment);
  info.put16(16, kBytesPerLine);
  info.put16(18, kWidth);
  info.put16(20, kHeight);
  info.put8(22, 8);  // character cell
  info.put8(23, 16);
  info.put8(24, 1);   // planes
  info.put8(25, 24);  // bits per pixel
  info.put8(26, 1);   // banks
  info.put8(27, 6);   // direct colour
  info.put8(30, 1);
  const uint8_t masks[] = {8, 16, 8, 8, 8, 0};  // red, green, blue: size and position
  info.put_bytes(31, masks, sizeof masks);
  info.store(machine_.memory(), {regs.di, regs.es});
  regs.ax = kVbeSupported;
}

void VesaAdapter::set_mode(Regs& regs) {
  uint16_t mode = regs.bx & 0x01FF;
  bool keep_memory = regs.bx & 0x8000;
  bool linear = regs.bx & 0x4000;
  if (linear || !offers(mode)) {
    regs.ax = kVbeFailed;
    return;
  }
  if (!keep_memory) {
    clear_written_banks();
    std::memset(window().data(), 0, kWindowBytes);
  }
  position_ = {0, 0};
  map_bank(0);
  VideoState& video = machine_.video();
  video.mode = Screen::Mode::Graphics;
  video.width = kWidth;
  video.height = kHeight;
  video.bytes_per_line = kBytesPerLine;
  video.framebuffer = [this] { return video_memory().first(uint32_t(kBytesPerLine) * kHeight); };
  regs.ax = kVbeSupported;
}

void VesaAdapter::window_control(Regs& regs) {
  uint8_t window = regs.bl();
  if (window > 1 || regs.bh() > 1) {
    regs.ax = kVbeFailed;
    return;
  }
  if (regs.bh() == 1) {  // get the position
    regs.dx = position_[window];
    regs.ax = kVbeSupported;
    return;
  }
  if (regs.dx >= kBanks) {
    regs.ax = kVbeFailed;
    return;
  }
  position_[window] = regs.dx;
  // Both windows sit at A000h: the one set last decides what it shows.
  map_bank(regs.dx);
  regs.ax = kVbeSupported;
}

std::span<uint8_t> VesaAdapter::window() {
  return machine_.memory().span({0, layout::kVesaWindowSegment}, kWindowBytes);
}

void VesaAdapter::sync_window() {
  std::ranges::copy(window(), vram_.data() + uint32_t(mapped_bank_) * kWindowBytes);
  written_.set(mapped_bank_);
}

void VesaAdapter::clear_written_banks() {
  for (uint16_t bank = 0; bank < kBanks; ++bank) {
    if (written_.test(bank)) {
      secure_wipe(vram_.data() + uint32_t(bank) * kWindowBytes, kWindowBytes);
    }
  }
  written_.reset();
}

void VesaAdapter::map_bank(uint16_t bank) {
  if (bank == mapped_bank_) return;
  sync_window();
  mapped_bank_ = bank;
  // A bank never written is all zero: filling the window spares reading its
  // untouched pages, each of which would cost a fault now and another when
  // it is first written.
  if (!written_.test(bank)) {
    std::ranges::fill(window(), uint8_t(0));
    return;
  }
  const uint8_t* from = vram_.data() + uint32_t(bank) * kWindowBytes;
  std::copy(from, from + kWindowBytes, window().begin());
}

std::span<const uint8_t> VesaAdapter::video_memory() {
  sync_window();
  return {vram_.data(), kVideoMemoryBytes};
}

}  // namespace pc
