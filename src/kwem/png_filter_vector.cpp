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

// Lines go four pixels at a time through the vector unit, one pixel to each
// 4-byte slot of a register; each pixel then waits on the one before it in
// the low slot, and the last pixels of a line that do not make four go one
// by one. A layout says how a line's pixels come into the slots and go back.

inline uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
KWEM_SSSE3 inline __m128i load16(const uint8_t* p) {
  return p ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)) : _mm_setzero_si128();
}

// 8-bit RGBA for the screen: the filtered R, G, B, A go to the line as
// B, G, R, and the line's fourth byte is neither read nor written.
struct Rgba8 {
  static constexpr int32_t kPixelBytes = 4;
  KWEM_SSSE3 static __m128i filtered4(const uint8_t* p) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    return _mm_shuffle_epi8(load16(p), order);
  }
  KWEM_SSSE3 static __m128i line4(const uint8_t* p) { return load16(p); }
  KWEM_SSSE3 static void store4(uint8_t* p, __m128i v) {
    const __m128i fourth = _mm_set1_epi32(int(0xFF000000u));
    const __m128i old = load16(p);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                     _mm_or_si128(_mm_andnot_si128(fourth, v), _mm_and_si128(fourth, old)));
  }
  static __m128i filtered1(const uint8_t* p) {
    const uint32_t v = __builtin_bswap32(load32(p));
    return _mm_cvtsi32_si128(int((v >> 8) | (v << 24)));
  }
  static __m128i line1(const uint8_t* p) {
    return p ? _mm_cvtsi32_si128(int(load32(p))) : _mm_setzero_si128();
  }
  static void store1(uint8_t* p, __m128i v) {
    const uint32_t bgr = (uint32_t(_mm_cvtsi128_si32(v)) & 0x00FFFFFFu) | (load32(p) & 0xFF000000u);
    std::memcpy(p, &bgr, 4);
  }
};

// Pixels of 4 bytes in file order.
struct Bytes4 {
  static constexpr int32_t kPixelBytes = 4;
  KWEM_SSSE3 static __m128i filtered4(const uint8_t* p) { return load16(p); }
  KWEM_SSSE3 static __m128i line4(const uint8_t* p) { return load16(p); }
  KWEM_SSSE3 static void store4(uint8_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
  }
  static __m128i filtered1(const uint8_t* p) { return line1(p); }
  static __m128i line1(const uint8_t* p) {
    return p ? _mm_cvtsi32_si128(int(load32(p))) : _mm_setzero_si128();
  }
  static void store1(uint8_t* p, __m128i v) {
    const uint32_t pixel = uint32_t(_mm_cvtsi128_si32(v));
    std::memcpy(p, &pixel, 4);
  }
};

// Pixels of 3 bytes in file order (8-bit RGB): four of them are 12 bytes,
// read as 16; the 4 bytes written past them belong to the next pixels, which
// are written after them.
struct Bytes3 {
  static constexpr int32_t kPixelBytes = 3;
  KWEM_SSSE3 static __m128i spread(__m128i v) {
    return _mm_shuffle_epi8(v, _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1));
  }
  KWEM_SSSE3 static __m128i filtered4(const uint8_t* p) { return spread(load16(p)); }
  KWEM_SSSE3 static __m128i line4(const uint8_t* p) { return spread(load16(p)); }
  KWEM_SSSE3 static void store4(uint8_t* p, __m128i v) {
    const __m128i packed =
        _mm_shuffle_epi8(v, _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), packed);
  }
  static __m128i filtered1(const uint8_t* p) { return line1(p); }
  static __m128i line1(const uint8_t* p) {
    if (!p) return _mm_setzero_si128();
    return _mm_cvtsi32_si128(int(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16));
  }
  static void store1(uint8_t* p, __m128i v) {
    const uint32_t pixel = uint32_t(_mm_cvtsi128_si32(v));
    std::memcpy(p, &pixel, 3);
  }
};

// Sub: a' = filtered + a, one step from one pixel to the next.
template <typename Layout>
KWEM_SSSE3 void sub_lines(const uint8_t* data, uint8_t* line, const uint8_t*, int32_t bytes) {
  constexpr int32_t kStep = 4 * Layout::kPixelBytes;
  __m128i a = _mm_setzero_si128();
  int32_t pos = 0;
  for (; pos + 16 <= bytes; pos += kStep) {
    const __m128i f = Layout::filtered4(data + pos);
    const __m128i r0 = a = _mm_add_epi8(a, f);
    const __m128i r1 = a = _mm_add_epi8(a, _mm_srli_si128(f, 4));
    const __m128i r2 = a = _mm_add_epi8(a, _mm_srli_si128(f, 8));
    const __m128i r3 = a = _mm_add_epi8(a, _mm_srli_si128(f, 12));
    Layout::store4(line + pos,
                   _mm_unpacklo_epi64(_mm_unpacklo_epi32(r0, r1), _mm_unpacklo_epi32(r2, r3)));
  }
  for (; pos < bytes; pos += Layout::kPixelBytes) {
    a = _mm_add_epi8(a, Layout::filtered1(data + pos));
    Layout::store1(line + pos, a);
  }
}

// Up: no pixel waits on another.
template <typename Layout>
KWEM_SSSE3 void up_lines(const uint8_t* data, uint8_t* line, const uint8_t* prior, int32_t bytes) {
  constexpr int32_t kStep = 4 * Layout::kPixelBytes;
  int32_t pos = 0;
  for (; pos + 16 <= bytes; pos += kStep) {
    const __m128i b = Layout::line4(prior ? prior + pos : nullptr);
    Layout::store4(line + pos, _mm_add_epi8(Layout::filtered4(data + pos), b));
  }
  for (; pos < bytes; pos += Layout::kPixelBytes) {
    const __m128i b = Layout::line1(prior ? prior + pos : nullptr);
    Layout::store1(line + pos, _mm_add_epi8(Layout::filtered1(data + pos), b));
  }
}

// a' = filtered + floor((a + b) / 2) per byte, kept as its complement na:
// floor((a + b) / 2) = ~pavgb(~a, ~b), since pavgb rounds up, so
// na' = pavgb(na, ~b) - filtered, two steps from one pixel to the next.
KWEM_SSSE3 inline __m128i ones() { return _mm_set1_epi8(-1); }
KWEM_SSSE3 inline __m128i average_next(__m128i not_a, __m128i filtered, __m128i not_above) {
  return _mm_sub_epi8(_mm_avg_epu8(not_a, not_above), filtered);
}

template <typename Layout>
KWEM_SSSE3 void average_lines(const uint8_t* data, uint8_t* line, const uint8_t* prior,
                              int32_t bytes) {
  constexpr int32_t kStep = 4 * Layout::kPixelBytes;
  __m128i not_a = ones();
  int32_t pos = 0;
  for (; pos + 16 <= bytes; pos += kStep) {
    // ~b once for the four pixels; a pixel's slot is the low one after the shift.
    const __m128i nb = _mm_xor_si128(Layout::line4(prior ? prior + pos : nullptr), ones());
    const __m128i f = Layout::filtered4(data + pos);
    const __m128i r0 = not_a = average_next(not_a, f, nb);
    const __m128i r1 = not_a = average_next(not_a, _mm_srli_si128(f, 4), _mm_srli_si128(nb, 4));
    const __m128i r2 = not_a = average_next(not_a, _mm_srli_si128(f, 8), _mm_srli_si128(nb, 8));
    const __m128i r3 = not_a = average_next(not_a, _mm_srli_si128(f, 12), _mm_srli_si128(nb, 12));
    const __m128i all = _mm_unpacklo_epi64(_mm_unpacklo_epi32(r0, r1), _mm_unpacklo_epi32(r2, r3));
    Layout::store4(line + pos, _mm_xor_si128(all, ones()));
  }
  for (; pos < bytes; pos += Layout::kPixelBytes) {
    const __m128i nb = _mm_xor_si128(Layout::line1(prior ? prior + pos : nullptr), ones());
    not_a = average_next(not_a, Layout::filtered1(data + pos), nb);
    Layout::store1(line + pos, _mm_xor_si128(not_a, ones()));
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

// What a pixel takes from the line above (b, and c to its left), in the low
// four lanes; made for two pixels at once, one in each half.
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

template <typename Layout>
KWEM_SSE41 void paeth_lines(const uint8_t* data, uint8_t* line, const uint8_t* prior,
                            int32_t bytes) {
  constexpr int32_t kStep = 4 * Layout::kPixelBytes;
  const __m128i zero = _mm_setzero_si128();
  __m128i a = zero, left_b = zero;  // the pixel to the left and the one above it
  int32_t pos = 0;
  for (; pos + 16 <= bytes; pos += kStep) {
    const __m128i b = Layout::line4(prior ? prior + pos : nullptr);
    const __m128i f = Layout::filtered4(data + pos);
    const __m128i b01 = _mm_cvtepu8_epi16(b), b23 = _mm_unpackhi_epi8(b, zero);
    const __m128i f01 = _mm_cvtepu8_epi16(f), f23 = _mm_unpackhi_epi8(f, zero);
    const PaethAbove p01 = paeth_above(f01, b01, _mm_unpacklo_epi64(left_b, b01));
    const PaethAbove p23 = paeth_above(f23, b23, _mm_alignr_epi8(b23, b01, 8));
    const __m128i r0 = a = paeth_next(a, f01, p01);
    const __m128i r1 = a = paeth_next(a, _mm_srli_si128(f01, 8), upper_half(p01));
    const __m128i r2 = a = paeth_next(a, f23, p23);
    const __m128i r3 = a = paeth_next(a, _mm_srli_si128(f23, 8), upper_half(p23));
    left_b = _mm_srli_si128(b23, 8);
    Layout::store4(line + pos,
                   _mm_packus_epi16(_mm_unpacklo_epi64(r0, r1), _mm_unpacklo_epi64(r2, r3)));
  }
  for (; pos < bytes; pos += Layout::kPixelBytes) {
    const __m128i b = _mm_cvtepu8_epi16(Layout::line1(prior ? prior + pos : nullptr));
    const __m128i f = _mm_cvtepu8_epi16(Layout::filtered1(data + pos));
    a = paeth_next(a, f, paeth_above(f, b, left_b));
    left_b = b;
    Layout::store1(line + pos, _mm_packus_epi16(a, a));
  }
}

template <void (*Run)(const uint8_t*, uint8_t*, const uint8_t*, int32_t)>
void on_rgba8_width(const uint8_t* data, uint8_t* line, const uint8_t* prior, int32_t width) {
  Run(data, line, prior, 4 * width);
}

}  // namespace

Rgba8Filter rgba8(uint8_t type) {
  if (!__builtin_cpu_supports("ssse3")) return nullptr;
  switch (type) {
    case 1:
      return &on_rgba8_width<&sub_lines<Rgba8>>;
    case 2:
      return &on_rgba8_width<&up_lines<Rgba8>>;
    case 3:
      return &on_rgba8_width<&average_lines<Rgba8>>;
    case 4:
      return __builtin_cpu_supports("sse4.1") ? &on_rgba8_width<&paeth_lines<Rgba8>> : nullptr;
    default:
      return nullptr;
  }
}

template <typename Layout>
Filter of_layout(uint8_t type) {
  switch (type) {
    case 1:
      return &sub_lines<Layout>;
    case 3:
      return &average_lines<Layout>;
    case 4:
      return __builtin_cpu_supports("sse4.1") ? &paeth_lines<Layout> : nullptr;
    default:
      return nullptr;
  }
}

Filter general(uint8_t type, int bpp) {
  if (!__builtin_cpu_supports("ssse3")) return nullptr;
  return bpp == 4 ? of_layout<Bytes4>(type) : bpp == 3 ? of_layout<Bytes3>(type) : nullptr;
}

#else
Rgba8Filter rgba8(uint8_t) { return nullptr; }
Filter general(uint8_t, int) { return nullptr; }
#endif

}  // namespace kwem::png::filter::vector
