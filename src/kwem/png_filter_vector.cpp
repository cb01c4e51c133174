#include "kwem/png_filter_vector.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define KWEM_FILTER_VECTOR 1
#endif

namespace kwem::png::filter::vector {

#if KWEM_FILTER_VECTOR
namespace {

#define KWEM_SSE41 __attribute__((target("sse4.1")))

// One pixel's four bytes in the low lane; R, G, B, A become B, G, R, A, so
// that each byte sits where the line keeps that colour.
inline __m128i load_reversed(const uint8_t* filtered) {
  uint32_t v;
  std::memcpy(&v, filtered, 4);
  v = __builtin_bswap32(v);
  return _mm_cvtsi32_si128(int((v >> 8) | (v << 24)));
}
inline __m128i load_pixel(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}
// Writes the low three bytes of `bgr`, keeping the line's fourth byte.
inline void store_pixel(uint8_t* p, __m128i bgr) {
  uint32_t v = uint32_t(_mm_cvtsi128_si32(bgr));
  uint32_t old;
  std::memcpy(&old, p, 4);
  v = (v & 0x00FFFFFFu) | (old & 0xFF000000u);
  std::memcpy(p, &v, 4);
}

// a' = filtered + floor((a + b) / 2) per byte, kept as its complement na:
// floor((a + b) / 2) = ~pavgb(~a, ~b), since pavgb rounds up, so
// na' = pavgb(na, ~b) - filtered, two steps from one pixel to the next.
void average_sse2(const uint8_t* data, uint8_t* line, const uint8_t* prior, int32_t width) {
  const __m128i ones = _mm_set1_epi8(-1);
  __m128i not_a = ones;
  for (int32_t pos = 0; pos < 4 * width; pos += 4) {
    const __m128i b = prior ? load_pixel(prior + pos) : _mm_setzero_si128();
    not_a = _mm_sub_epi8(_mm_avg_epu8(not_a, _mm_xor_si128(b, ones)), load_reversed(data + pos));
    store_pixel(line + pos, _mm_xor_si128(not_a, ones));
  }
}

inline __m128i widen(__m128i v) { return _mm_unpacklo_epi8(v, _mm_setzero_si128()); }

// Paeth in 16-bit lanes. With p = a + b - c: |p - a| = |b - c| does not
// depend on the pixel to the left, and |p - b| = |a - c| and |p - c| =
// |a - (2c - b)| each wait one subtraction and one absolute value on it;
// two blends then pick the prediction with the predictor's ties.
KWEM_SSE41 void paeth_sse41(const uint8_t* data, uint8_t* line, const uint8_t* prior,
                            int32_t width) {
  const __m128i low_bytes = _mm_set1_epi16(0x00FF);
  __m128i a = _mm_setzero_si128(), c = _mm_setzero_si128();
  for (int32_t pos = 0; pos < 4 * width; pos += 4) {
    const __m128i b = prior ? widen(load_pixel(prior + pos)) : _mm_setzero_si128();
    const __m128i filtered = widen(load_reversed(data + pos));
    const __m128i pa = _mm_abs_epi16(_mm_sub_epi16(b, c));
    const __m128i d = _mm_sub_epi16(_mm_add_epi16(c, c), b);
    const __m128i pb = _mm_abs_epi16(_mm_sub_epi16(a, c));
    const __m128i pc = _mm_abs_epi16(_mm_sub_epi16(a, d));
    const __m128i b_or_c = _mm_blendv_epi8(b, c, _mm_cmpgt_epi16(pb, pc));
    const __m128i not_a = _mm_cmpgt_epi16(pa, _mm_min_epi16(pb, pc));
    a = _mm_and_si128(_mm_add_epi16(filtered, _mm_blendv_epi8(a, b_or_c, not_a)), low_bytes);
    c = b;
    store_pixel(line + pos, _mm_packus_epi16(a, a));
  }
}

}  // namespace

Rgba8Filter average_rgba8() { return &average_sse2; }
Rgba8Filter paeth_rgba8() { return __builtin_cpu_supports("sse4.1") ? &paeth_sse41 : nullptr; }

#else
Rgba8Filter average_rgba8() { return nullptr; }
Rgba8Filter paeth_rgba8() { return nullptr; }
#endif

}  // namespace kwem::png::filter::vector
