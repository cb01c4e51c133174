#pragma once
#include <cstdint>

// The one VESA mode: what the viewer asks for and the PC's adapter offers.
namespace pc::vesa_mode {

constexpr uint16_t kNumber = 0x11B;  // 1280x1024, 24-bit direct colour
constexpr uint16_t kWidth = 1280;
constexpr uint16_t kHeight = 1024;
constexpr uint16_t kPixelBytes = 3;

}  // namespace pc::vesa_mode
