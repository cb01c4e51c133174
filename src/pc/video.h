#pragma once
#include <cstdint>
#include <functional>
#include <span>

#include "pc/regs.h"
#include "pc/screen.h"

namespace pc {

// The display state that the video BIOS (text) and the VESA adapter
// (graphics) share, and from which the fronts' Screen is made. The video
// BIOS owns INT 10h and hands the VBE functions (AH = 4Fh) to the adapter
// fitted here, so either may be set up first.
struct VideoState {
  Screen::Mode mode = Screen::Mode::Text;
  int text_rows = 25;
  uint8_t cursor_start = 6;
  uint8_t cursor_end = 7;
  // Graphics mode: set by the VESA adapter.
  int width = 0;
  int height = 0;
  int bytes_per_line = 0;
  // The adapter's picture, brought up to date with what the program wrote
  // through the window.
  std::function<std::span<const uint8_t>()> framebuffer;
  // The VBE extension of the video ROM, when an adapter offers one.
  std::function<void(Regs&)> vbe;
};

}  // namespace pc
