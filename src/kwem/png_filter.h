#pragma once
// The five PNG line filters undone, in two forms: a general one over the
// line's bytes in file order, for every pixel size, and a fast one for 8-bit
// RGBA that also turns each pixel into blue, green, red for the screen.
#include <cstdint>

namespace kwem::png::filter {

// Reconstructs `bytes` filtered bytes into `line`; `bpp` is the PNG's bytes
// per complete pixel (1 below 8 bits). `prior` is the line above, or null for
// the first line of an image or pass. False for a filter type above 4, with
// `line` left alone.
bool unfilter(uint8_t type, const uint8_t* data, uint8_t* line, const uint8_t* prior, int32_t bytes,
              int bpp);

// 8-bit RGBA: pixel x's red, green, blue go to line bytes 4x+2, 4x+1, 4x;
// byte 4x+3 is neither read nor written, and alpha takes no part.
bool unfilter_rgba8(uint8_t type, const uint8_t* data, uint8_t* line, const uint8_t* prior,
                    int32_t width);

// The Paeth filter of unfilter_rgba8 without vector instructions, built on
// every machine; unfilter_rgba8 takes it where no vector unit is available.
void paeth_rgba8_portable(const uint8_t* data, uint8_t* line, const uint8_t* prior, int32_t width);

// The Paeth filter of unfilter without vector instructions (built on every
// machine); `prior` is not null.
void paeth_portable(const uint8_t* data, uint8_t* line, const uint8_t* prior, int32_t bytes,
                    int bpp);

int16_t PaethPredictor(int16_t a, int16_t b, int16_t c);

}  // namespace kwem::png::filter
