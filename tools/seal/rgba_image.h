#pragma once
#include <cstdint>
#include <span>
#include <string>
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

// Decodes any PNG into RGBA: palettes and grey expanded, 16-bit samples cut
// to 8, transparency to alpha, opaque alpha added where the file has none,
// interlacing undone. `name` names the file in messages.
RgbaImage decode_png(std::span<const uint8_t> file, const std::string& name);

}  // namespace seal
