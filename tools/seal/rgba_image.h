#pragma once
#include <cstdint>
#include <vector>

namespace seal {

// The widest image the viewer's line buffers hold.
inline constexpr uint32_t kMaxWidth = 4000;

// 8-bit red, green, blue, alpha; rows top to bottom, 4 * width bytes each.
struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
};

}  // namespace seal
