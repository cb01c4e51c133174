#pragma once
// Vector forms of the two 8-bit RGBA filters whose every pixel waits on the
// one before it, Average and Paeth, with the shortest chain from one pixel
// to the next that the processor allows. Each gives exactly the portable
// routine's line: pixel x's red, green, blue go to bytes 4x+2, 4x+1, 4x, and
// byte 4x+3 is neither read nor written. `prior` is the line above, or null
// above the first line.
#include <cstdint>

namespace kwem::png::filter::vector {

using Rgba8Filter = void (*)(const uint8_t* data, uint8_t* line, const uint8_t* prior,
                             int32_t width);

// The fastest form this processor runs, or null where it has none.
Rgba8Filter average_rgba8();
Rgba8Filter paeth_rgba8();

}  // namespace kwem::png::filter::vector
