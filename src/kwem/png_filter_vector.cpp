#include "kwem/png_filter_vector.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define KWEM_FILTER_VECTOR 1
#endif

namespace kwem::png::filter::vector {

#if KWEM_FILTER_VECTOR
namespace {

#define KWEM_SSSE3 __attribute__((target("ssse3")))
#define KWEM_SSE41 __attribute__((target("sse4.1")))

// Lines go four pixels (16 bytes) at a time through the vector unit; each
// pixel then waits on the one before it in the low lanes of a register, and
// the last pixels of a line that do not make four go one by one.
constexpr int32_t kBlockBytes = 16;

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

// Four pixels: as load_reversed, store_pixel and load_pixel.
KWEM_SSSE3 inline __m128i load4_reversed(const uint8_t* filtered) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(filtered)), order);
}
KWEM_SSSE3 inline void store4(uint8_t* p, __m128i bgr) {
  const __m128i fourth = _mm_set1_epi32(int(0xFF000000u));
  auto* at = reinterpret_cast<__m128i*>(p);
  const __m128i old = _mm_loadu_si128(at);
  _mm_storeu_si128(at, _mm_or_si128(_mm_andnot_si128(fourth, bgr), _mm_and_si128(fourth, old)));
}
KWEM_SSSE3 inline __m128i load4(const uint8_t* p) {
  return p ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)) : _mm_setzero_si128();
}

// a' = filtered + floor((a + b) / 2) per byte, kept as its complement na:
// floor((a + b) / 2) = ~pavgb(~a, ~b), since pavgb rounds up, so
// na' = pavgb(na, ~b) - filtered, two steps from one pixel to the next.
class AverageLanes {
 public:
  KWEM_SSSE3 __m128i next(__m128i filtered, __m128i above) {
    not_a_ = _mm_sub_epi8(_mm_avg_epu8(not_a_, _mm_xor_si128(above, ones())), filtered);
    return not_a_;
  }
  KWEM_SSSE3 static __m128i ones() { return _mm_set1_epi8(-1); }

 private:
  __m128i not_a_ = ones();
};

KWEM_SSSE3 void average_ssse3(const uint8_t* data, uint8_t* line, const uint8_t* prior,
                              int32_t width) {
  AverageLanes lanes;
  const int32_t bytes = 4 * width;
  int32_t pos = 0;
  for (; pos + kBlockBytes <= bytes; pos += kBlockBytes) {
    const __m128i b = load4(prior ? prior + pos : nullptr), f = load4_reversed(data + pos);
    const __m128i r0 = lanes.next(f, b);
    const __m128i r1 = lanes.next(_mm_srli_si128(f, 4), _mm_srli_si128(b, 4));
    const __m128i r2 = lanes.next(_mm_srli_si128(f, 8), _mm_srli_si128(b, 8));
    const __m128i r3 = lanes.next(_mm_srli_si128(f, 12), _mm_srli_si128(b, 12));
    const __m128i all = _mm_unpacklo_epi64(_mm_unpacklo_epi32(r0, r1), _mm_unpacklo_epi32(r2, r3));
    store4(line + pos, _mm_xor_si128(all, AverageLanes::ones()));
  }
  for (; pos < bytes; pos += 4) {
    const __m128i b = prior ? load_pixel(prior + pos) : _mm_setzero_si128();
    store_pixel(line + pos,
                _mm_xor_si128(lanes.next(load_reversed(data + pos), b), AverageLanes::ones()));
  }
}

// Paeth in 16-bit lanes. With p = a + b - c: |p - a| = |b - c| does not
// depend on the pixel to the left, and |p - b| = |a - c| and |p - c| =
// |a - (2c - b)| each wait one subtraction and one absolute value on it.
// The sums filtered + b and filtered + c are made beforehand, and
// filtered + a beside the distances, so that two blends of sums end each
// pixel.
KWEM_SSE41 inline __m128i sum_bytes(__m128i x, __m128i y) {
  return _mm_and_si128(_mm_add_epi16(x, y), _mm_set1_epi16(0x00FF));
}

// What a pixel takes from the line above (b, and c to its left of it), in
// the low four lanes; made for two pixels at once, one in each half.
struct PaethAbove {
  __m128i c, pa, d, with_b, with_c;
};
KWEM_SSE41 inline PaethAbove paeth_above(__m128i filtered, __m128i b, __m128i c) {
  return {c, _mm_abs_epi16(_mm_sub_epi16(b, c)), _mm_sub_epi16(_mm_add_epi16(c, c), b),
          sum_bytes(filtered, b), sum_bytes(filtered, c)};
}
// The second pixel's, in the low half.
KWEM_SSE41 inline PaethAbove upper_half(const PaethAbove& p) {
  return {_mm_srli_si128(p.c, 8), _mm_srli_si128(p.pa, 8), _mm_srli_si128(p.d, 8),
          _mm_srli_si128(p.with_b, 8), _mm_srli_si128(p.with_c, 8)};
}

// The pixel from `a`, the one to its left: the steps that wait on it.
KWEM_SSE41 inline __m128i paeth_next(__m128i a, __m128i filtered, const PaethAbove& p) {
  const __m128i pb = _mm_abs_epi16(_mm_sub_epi16(a, p.c));
  const __m128i pc = _mm_abs_epi16(_mm_sub_epi16(a, p.d));
  const __m128i with_a = sum_bytes(filtered, a);
  const __m128i with_b_or_c = _mm_blendv_epi8(p.with_b, p.with_c, _mm_cmpgt_epi16(pb, pc));
  const __m128i not_a = _mm_cmpgt_epi16(p.pa, _mm_min_epi16(pb, pc));
  return _mm_blendv_epi8(with_a, with_b_or_c, not_a);
}

KWEM_SSE41 void paeth_sse41(const uint8_t* data, uint8_t* line, const uint8_t* prior,
                            int32_t width) {
  const __m128i zero = _mm_setzero_si128();
  __m128i a = zero, left_b = zero;  // the pixel to the left and the one above it
  const int32_t bytes = 4 * width;
  int32_t pos = 0;
  for (; pos + kBlockBytes <= bytes; pos += kBlockBytes) {
    const __m128i b = load4(prior ? prior + pos : nullptr), f = load4_reversed(data + pos);
    const __m128i b01 = _mm_cvtepu8_epi16(b), b23 = _mm_unpackhi_epi8(b, zero);
    const __m128i f01 = _mm_cvtepu8_epi16(f), f23 = _mm_unpackhi_epi8(f, zero);
    const PaethAbove p01 = paeth_above(f01, b01, _mm_unpacklo_epi64(left_b, b01));
    const PaethAbove p23 = paeth_above(f23, b23, _mm_alignr_epi8(b23, b01, 8));
    const __m128i r0 = a = paeth_next(a, f01, p01);
    const __m128i r1 = a = paeth_next(a, _mm_srli_si128(f01, 8), upper_half(p01));
    const __m128i r2 = a = paeth_next(a, f23, p23);
    const __m128i r3 = a = paeth_next(a, _mm_srli_si128(f23, 8), upper_half(p23));
    left_b = _mm_srli_si128(b23, 8);
    store4(line + pos, _mm_packus_epi16(_mm_unpacklo_epi64(r0, r1), _mm_unpacklo_epi64(r2, r3)));
  }
  for (; pos < bytes; pos += 4) {
    const __m128i b = prior ? _mm_cvtepu8_epi16(load_pixel(prior + pos)) : zero;
    const __m128i f = _mm_cvtepu8_epi16(load_reversed(data + pos));
    a = paeth_next(a, f, paeth_above(f, b, left_b));
    left_b = b;
    store_pixel(line + pos, _mm_packus_epi16(a, a));
  }
}

}  // namespace

Rgba8Filter average_rgba8() { return __builtin_cpu_supports("ssse3") ? &average_ssse3 : nullptr; }
Rgba8Filter paeth_rgba8() { return __builtin_cpu_supports("sse4.1") ? &paeth_sse41 : nullptr; }

#else
Rgba8Filter average_rgba8() { return nullptr; }
Rgba8Filter paeth_rgba8() { return nullptr; }
#endif

}  // namespace kwem::png::filter::vector
