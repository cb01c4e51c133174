#pragma once
// Pixels of a reconstructed line turned into the screen's blue, green, red:
// each pixel takes three of its bytes, wherever they lie in it. A vector form
// (SSSE3 pshufb, several pixels a step) where the processor has it, and the
// portable form, which gives exactly the same bytes.
#include <array>
#include <cstdint>

namespace kwem::png::swizzle {

// Where a pixel's bytes lie: `stride` bytes a pixel (1 to 8), red, green and
// blue at these offsets in it (for 16-bit samples the high bytes).
struct Layout {
  int32_t stride = 3;
  int32_t red = 0, green = 1, blue = 2;
};

class ToBgr {
 public:
  explicit ToBgr(Layout layout);
  ToBgr() : ToBgr(Layout{}) {}

  // Writes 3 * count bytes at bgr from count pixels at line; the fastest form.
  void operator()(const uint8_t* line, int32_t count, uint8_t* bgr) const;
  // The same without vector instructions.
  void portable(const uint8_t* line, int32_t count, uint8_t* bgr) const;

 private:
  void vector(const uint8_t* line, int32_t count, uint8_t* bgr) const;

  Layout layout_;
  int32_t step_ = 0;  // pixels a vector step; 0 where there is no vector form
  // Read by the vector form only, which processors other than x86-64 lack.
  [[maybe_unused]] int32_t load_bytes_ = 0;  // bytes a step reads: 16 or 32
  // pshufb masks over the step's first and second 16 bytes (0x80: none).
  [[maybe_unused]] std::array<uint8_t, 16> low_mask_{}, high_mask_{};
};

}  // namespace kwem::png::swizzle
