#include "kwem/png_filter.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "kwem/png_filter_vector.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kwem::png::filter {

namespace {

// The predictor's choice with the same ties as PaethPredictor, for samples
// of 0..255.
inline int paeth(int a, int b, int c) {
  int pa = std::abs(b - c);
  int pb = std::abs(a - c);
  int pc = std::abs(a + b - 2 * c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// --- Any pixel size, bytes in file order. The left neighbour of byte i is
// byte i - bpp; the first pixel has none (0).

void none(const uint8_t* data, uint8_t* line, int32_t bytes) {
  std::memcpy(line, data, size_t(bytes));
}

void sub(const uint8_t* data, uint8_t* line, int32_t bytes, int bpp) {
  int32_t i = 0;
  for (; i < bytes && i < bpp; ++i) line[i] = data[i];
  for (; i < bytes; ++i) line[i] = uint8_t(data[i] + line[i - bpp]);
}

void up(const uint8_t* data, uint8_t* line, const uint8_t* prior, int32_t bytes) {
  for (int32_t i = 0; i < bytes; ++i) line[i] = uint8_t(data[i] + prior[i]);
}

void average(const uint8_t* data, uint8_t* line, const uint8_t* prior, int32_t bytes, int bpp) {
  auto above = [&](int32_t i) { return prior ? prior[i] : 0; };
  int32_t i = 0;
  for (; i < bytes && i < bpp; ++i) line[i] = uint8_t(data[i] + (above(i) >> 1));
  for (; i < bytes; ++i) line[i] = uint8_t(data[i] + ((line[i - bpp] + above(i)) >> 1));
}

// --- 8-bit RGBA, a pixel (four bytes) at a time: the filtered R, G, B, A
// become B, G, R and the old fourth byte, so every lane of a 32-bit word is
// one colour and its neighbours sit in the same lane.

uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
// R, G, B, A -> B, G, R, 0.
uint32_t reversed(const uint8_t* filtered) { return __builtin_bswap32(load32(filtered)) >> 8; }
void store_pixel(uint8_t* p, uint32_t bgr) {
  uint32_t v = (bgr & 0x00FFFFFFu) | (load32(p) & 0xFF000000u);
  std::memcpy(p, &v, 4);
}
// Four bytewise sums modulo 256.
uint32_t add_bytes(uint32_t x, uint32_t y) {
  return ((x & 0x7F7F7F7Fu) + (y & 0x7F7F7F7Fu)) ^ ((x ^ y) & 0x80808080u);
}
// Four bytewise (x + y) shr 1, without overflow.
uint32_t average_bytes(uint32_t x, uint32_t y) { return (x & y) + (((x ^ y) & 0xFEFEFEFEu) >> 1); }
uint32_t prior_pixel(const uint8_t* prior, int32_t pos) { return prior ? load32(prior + pos) : 0; }

void none_rgba8(const uint8_t* data, uint8_t* line, int32_t width) {
  for (int32_t pos = 0; pos < 4 * width; pos += 4) store_pixel(line + pos, reversed(data + pos));
}

void sub_rgba8(const uint8_t* data, uint8_t* line, int32_t width) {
  uint32_t running = 0;
  for (int32_t pos = 0; pos < 4 * width; pos += 4) {
    running = add_bytes(reversed(data + pos), running);
    store_pixel(line + pos, running);
  }
}

void up_rgba8(const uint8_t* data, uint8_t* line, const uint8_t* prior, int32_t width) {
  for (int32_t pos = 0; pos < 4 * width; pos += 4) {
    store_pixel(line + pos, add_bytes(reversed(data + pos), prior_pixel(prior, pos)));
  }
}

void average_rgba8(const uint8_t* data, uint8_t* line, const uint8_t* prior, int32_t width) {
  uint32_t a = 0;
  for (int32_t pos = 0; pos < 4 * width; pos += 4) {
    a = add_bytes(reversed(data + pos), average_bytes(a, prior_pixel(prior, pos)));
    store_pixel(line + pos, a);
  }
}

// Paeth from byte `from` on, one byte at a time.
void paeth_bytes(const uint8_t* data, uint8_t* line, const uint8_t* prior, int32_t from,
                 int32_t bytes, int bpp) {
  int32_t i = from;
  for (; i < bytes && i < bpp; ++i) line[i] = uint8_t(data[i] + prior[i]);
  for (; i < bytes; ++i) {
    line[i] = uint8_t(data[i] + paeth(line[i - bpp], prior[i], prior[i - bpp]));
  }
}

#if defined(__SSE2__)
// Paeth on the four lanes of a pixel at once, in 16-bit arithmetic, with the
// predictor's choice made by masks instead of branches: the filtered pixel
// and the one above go in, the reconstructed one comes out and moves on as
// the left neighbour `a`, the one above as the upper-left `c`.
class PaethLanes {
 public:
  uint32_t next(uint32_t filtered, uint32_t above) {
    __m128i b = widen(above);
    __m128i b_minus_c = _mm_sub_epi16(b, c_);
    __m128i a_minus_c = _mm_sub_epi16(a_, c_);
    __m128i pa = magnitude(b_minus_c);                            // |p - a|
    __m128i pb = magnitude(a_minus_c);                            // |p - b|
    __m128i pc = magnitude(_mm_add_epi16(b_minus_c, a_minus_c));  // |p - c|
    __m128i smallest = _mm_min_epi16(pa, _mm_min_epi16(pb, pc));
    __m128i take_a = _mm_cmpeq_epi16(pa, smallest);
    __m128i take_b = _mm_andnot_si128(take_a, _mm_cmpeq_epi16(pb, smallest));
    __m128i take_c = _mm_andnot_si128(_mm_or_si128(take_a, take_b), _mm_set1_epi16(-1));
    __m128i predicted =
        _mm_or_si128(_mm_or_si128(_mm_and_si128(take_a, a_), _mm_and_si128(take_b, b)),
                     _mm_and_si128(take_c, c_));
    a_ = _mm_and_si128(_mm_add_epi16(widen(filtered), predicted), _mm_set1_epi16(0x00FF));
    c_ = b;
    return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(a_, a_)));
  }

 private:
  static __m128i widen(uint32_t v) {
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(v)), _mm_setzero_si128());
  }
  static __m128i magnitude(__m128i v) {
    return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v));
  }
  __m128i a_ = _mm_setzero_si128();
  __m128i c_ = _mm_setzero_si128();
};

void paeth_rgba8(const uint8_t* data, uint8_t* line, const uint8_t* prior, int32_t width) {
  PaethLanes lanes;
  for (int32_t pos = 0; pos < 4 * width; pos += 4) {
    store_pixel(line + pos, lanes.next(reversed(data + pos), prior_pixel(prior, pos)));
  }
}

// Pixels of 3 or 4 bytes in file order. The last pixel of a 3-byte line,
// where a 4-byte load would pass the line's end, goes byte by byte.
void paeth_pixels(const uint8_t* data, uint8_t* line, const uint8_t* prior, int32_t bytes,
                  int bpp) {
  PaethLanes lanes;
  int32_t i = 0;
  for (; i + 4 <= bytes; i += bpp) {
    uint32_t pixel = lanes.next(load32(data + i), load32(prior + i));
    std::memcpy(line + i, &pixel, size_t(bpp));
  }
  paeth_bytes(data, line, prior, i, bytes, bpp);
}
#else
void paeth_rgba8(const uint8_t* data, uint8_t* line, const uint8_t* prior, int32_t width) {
  paeth_rgba8_portable(data, line, prior, width);
}
#endif

// The vector forms where this processor runs them, asked once, by filter
// type: for the screen's 8-bit RGBA, and in file order at 3 and 4 bytes a
// pixel.
struct VectorForms {
  std::array<vector::Rgba8Filter, 5> rgba8{};
  std::array<std::array<vector::Filter, 5>, 2> general{};  // at 3 and 4 bytes a pixel

  VectorForms() {
    for (uint8_t type = 0; type < rgba8.size(); ++type) {
      rgba8[type] = vector::rgba8(type);
      general[0][type] = vector::general(type, 3);
      general[1][type] = vector::general(type, 4);
    }
  }
};
const VectorForms& vector_forms() {
  static const VectorForms forms;
  return forms;
}

}  // namespace

int16_t PaethPredictor(int16_t a, int16_t b, int16_t c) {
  int16_t p = int16_t(a + b - c);
  int16_t pa = int16_t(std::abs(p - a));
  int16_t pb = int16_t(std::abs(p - b));
  int16_t pc = int16_t(std::abs(p - c));
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

void paeth_rgba8_portable(const uint8_t* data, uint8_t* line, const uint8_t* prior, int32_t width) {
  for (int32_t pos = 0; pos < 4 * width; pos += 4) {
    for (int k = 0; k < 3; ++k) {
      int16_t a = pos > 0 ? line[pos - 4 + 2 - k] : 0;
      int16_t b = prior ? prior[pos + 2 - k] : 0;
      int16_t c = prior && pos > 0 ? prior[pos - 4 + 2 - k] : 0;
      line[pos + 2 - k] = uint8_t(data[pos + k] + PaethPredictor(a, b, c));
    }
  }
}

void paeth_portable(const uint8_t* data, uint8_t* line, const uint8_t* prior, int32_t bytes,
                    int bpp) {
  paeth_bytes(data, line, prior, 0, bytes, bpp);
}

bool unfilter(uint8_t type, const uint8_t* data, uint8_t* line, const uint8_t* prior, int32_t bytes,
              int bpp) {
  // Above the first line every byte is 0: Up is None there, Paeth is Sub.
  if (!prior && (type == 2 || type == 4)) type = type == 2 ? 0 : 1;
  if ((bpp == 3 || bpp == 4) && type <= 4) {
    if (const vector::Filter fast = vector_forms().general[size_t(bpp - 3)][type]) {
      fast(data, line, prior, bytes);
      return true;
    }
  }
  switch (type) {
    case 0:
      none(data, line, bytes);
      return true;
    case 1:
      sub(data, line, bytes, bpp);
      return true;
    case 2:
      up(data, line, prior, bytes);
      return true;
    case 3:
      average(data, line, prior, bytes, bpp);
      return true;
    case 4:
#if defined(__SSE2__)
      if (bpp == 3 || bpp == 4) {
        paeth_pixels(data, line, prior, bytes, bpp);
        return true;
      }
#endif
      paeth_portable(data, line, prior, bytes, bpp);
      return true;
    default:
      return false;
  }
}

bool unfilter_rgba8(uint8_t type, const uint8_t* data, uint8_t* line, const uint8_t* prior,
                    int32_t width) {
  if (type <= 4) {
    if (const vector::Rgba8Filter fast = vector_forms().rgba8[type]) {
      fast(data, line, prior, width);
      return true;
    }
  }
  switch (type) {
    case 0:
      none_rgba8(data, line, width);
      return true;
    case 1:
      sub_rgba8(data, line, width);
      return true;
    case 2:
      up_rgba8(data, line, prior, width);
      return true;
    case 3:
      average_rgba8(data, line, prior, width);
      return true;
    case 4:
      paeth_rgba8(data, line, prior, width);
      return true;
    default:
      return false;
  }
}

}  // namespace kwem::png::filter
