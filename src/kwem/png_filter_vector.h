#pragma once
// Vector forms of the line filters where they pay: Sub, Average and Paeth,
// whose every pixel waits on the one before it, with the shortest chain from
// one pixel to the next that the processor allows, and Up for the screen's
// layout. Each gives exactly the portable routine's line. `prior` is the
// line above, or null above the first line.
#include <cstdint>

namespace kwem::png::filter::vector {

// 8-bit RGBA for the screen: pixel x's red, green, blue go to line bytes
// 4x+2, 4x+1, 4x; byte 4x+3 is neither read nor written.
using Rgba8Filter = void (*)(const uint8_t* data, uint8_t* line, const uint8_t* prior,
                             int32_t width);
// Any kind of `bpp` bytes a pixel, `bytes` bytes a line in file order.
using Filter = void (*)(const uint8_t* data, uint8_t* line, const uint8_t* prior, int32_t bytes);

// The fastest form of filter `type` that this processor runs, or null where
// there is none that pays (the general forms have 3 and 4 bytes a pixel).
Rgba8Filter rgba8(uint8_t type);
Filter general(uint8_t type, int bpp);

}  // namespace kwem::png::filter::vector
