#pragma once
// The picture's way onto the screen of VESA mode 11Bh (1280 x 1024, three
// bytes a pixel: blue, green, red) through the adapter's 64 KiB window,
// switching banks where the bytes cross them.
#include <cstdint>

#include "pc/vesa_mode.h"

namespace kwem::banked_screen {

constexpr int32_t kColumns = pc::vesa_mode::kWidth;
constexpr int32_t kLines = pc::vesa_mode::kHeight;
constexpr int32_t kPixelBytes = pc::vesa_mode::kPixelBytes;
constexpr int32_t kLineBytes = kColumns * kPixelBytes;

// Copies n bytes to the screen at byte `offset` (from the top-left corner)
// through the window. The window moves on after the byte at FFFFh, so a
// picture 1280 pixels wide sees every bank switch where it falls.
void put(int32_t offset, const uint8_t* bytes, int32_t n);

// Draws `count` blue, green, red pixels at columns x0, x0 + dx, ... of
// screen line y; the caller keeps them on the screen.
void draw_pixels(int32_t y, int32_t x0, int32_t dx, const uint8_t* bgr, int32_t count);

}  // namespace kwem::banked_screen
