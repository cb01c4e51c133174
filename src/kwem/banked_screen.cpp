/*
 * Copies byte runs to a linear screen offset through a 64 KiB window, cutting each run at bank
 * edges; pixel drawing turns screen coordinates into such runs and leaves the bank switching to
 * them.
 */
#include "kwem/banked_screen.h"

#include <algorithm>
#include <cstring>

#include "kwem/vesa.h"
#include "pc/program.h"

namespace kwem::banked_screen {

namespace {

constexpr uint16_t kVideoWindowSegment = 0xA000;
constexpr int32_t kBankBytes = 0x10000;

void next_bank(int16_t bank) {
  vesa::mem_bank = bank;
  vesa::SetSVGAVideoMemoryWindow(0, uint16_t(vesa::mem_bank));
  vesa::SetSVGAVideoMemoryWindow(1, uint16_t(vesa::mem_bank));
}

}  // namespace

void put(int32_t offset, const uint8_t* bytes, int32_t n) {
  while (n > 0) {
    auto bank = int16_t(offset / kBankBytes);
    if (bank != vesa::mem_bank) next_bank(bank);
    int32_t at = offset % kBankBytes;
    int32_t piece = std::min(n, kBankBytes - at);
    auto window = pc::mem().span({uint16_t(at), kVideoWindowSegment}, uint32_t(piece));
    std::memcpy(window.data(), bytes, size_t(piece));
    bytes += piece;
    offset += piece;
    n -= piece;
    // Moves on as soon as the window's last byte is written, even with nothing left to copy:
    // offset 65530 with n = 10 writes 6 bytes, selects bank 1, then writes 4 at its start.
    if (at + piece == kBankBytes) next_bank(int16_t(bank + 1));
  }
}

void draw_pixels(int32_t y, int32_t x0, int32_t dx, const uint8_t* bgr, int32_t count) {
  const int32_t start = y * kLineBytes + x0 * kPixelBytes;
  if (dx == 1) return put(start, bgr, kPixelBytes * count);
  for (int32_t i = 0; i < count; ++i) {
    put(start + i * dx * kPixelBytes, bgr + kPixelBytes * i, kPixelBytes);
  }
}

}  // namespace kwem::banked_screen
