/*
 * Reorders pixels of a given stride and channel layout into packed blue, green, red bytes. The
 * constructor works out once how many pixels a vector step takes and the shuffle masks for it;
 * each call then runs vector steps while they fit and leaves the remaining pixels to the byte
 * loop. Without SSSE3 the byte loop does the whole line.
 */
#include "kwem/bgr_swizzle.h"

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#define KWEM_SWIZZLE_SSSE3 1
#endif

namespace kwem::png::swizzle {

namespace {

constexpr int32_t kBgrBytes = 3;

#if KWEM_SWIZZLE_SSSE3
constexpr int32_t kVector = 16;
// A step writes one whole vector, of which the pixels fill at most 15 bytes.
constexpr int32_t kMostPixels = kVector / kBgrBytes;
// The shuffle writes zero for an index with its top bit set, so the two masked loads can be merged
// by OR.
constexpr uint8_t kNone = 0x80;

// Asked on first use: layouts are also made during static initialisation.
bool has_ssse3() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3");
  }();
  return has;
}
#endif

}  // namespace

ToBgr::ToBgr(Layout layout) : layout_(layout) {
#if KWEM_SWIZZLE_SSSE3
  if (!has_ssse3()) return;
  // Bounded by one 16-byte store and two 16-byte loads: stride 4 gives min(5, 8) = 5 pixels over
  // 20 bytes, hence two loads; stride 3 needs 15 bytes, hence one.
  step_ = std::min(kMostPixels, 2 * kVector / layout.stride);
  load_bytes_ = step_ * layout.stride <= kVector ? kVector : 2 * kVector;
  low_mask_.fill(kNone);
  high_mask_.fill(kNone);
  for (int32_t i = 0; i < step_; ++i) {
    const int32_t from[kBgrBytes] = {layout.blue, layout.green, layout.red};
    for (int32_t k = 0; k < kBgrBytes; ++k) {
      // With stride 4 and blue at 2, pixel 4's blue is source byte 18, so high_mask_[12] becomes
      // 2.
      const int32_t at = i * layout.stride + from[k];
      auto& mask = at < kVector ? low_mask_ : high_mask_;
      mask[size_t(kBgrBytes * i + k)] = uint8_t(at % kVector);
    }
  }
#endif
}

void ToBgr::operator()(const uint8_t* line, int32_t count, uint8_t* bgr) const {
  if (step_ > 0) return vector(line, count, bgr);
  portable(line, count, bgr);
}

void ToBgr::portable(const uint8_t* line, int32_t count, uint8_t* bgr) const {
  for (int32_t i = 0; i < count; ++i, line += layout_.stride, bgr += kBgrBytes) {
    bgr[0] = line[layout_.blue];
    bgr[1] = line[layout_.green];
    bgr[2] = line[layout_.red];
  }
}

#if KWEM_SWIZZLE_SSSE3
namespace {

// Steps while a step's loads stay within the count pixels' bytes and its
// store within the count pixels' screen bytes; returns the pixels done.
__attribute__((target("ssse3"))) int32_t swizzle_steps(const uint8_t* line, int32_t count,
                                                       uint8_t* bgr, int32_t stride, int32_t step,
                                                       int32_t load_bytes, const uint8_t* low,
                                                       const uint8_t* high) {
  const __m128i low_mask = _mm_loadu_si128(reinterpret_cast<const __m128i*>(low));
  const __m128i high_mask = _mm_loadu_si128(reinterpret_cast<const __m128i*>(high));
  const int64_t line_bytes = int64_t{count} * stride, screen_bytes = int64_t{count} * kBgrBytes;
  int32_t done = 0;
  // For stride 4 and 10 pixels one step runs, loading 32 of 40 bytes; a second would reach byte
  // 52, so 5 pixels are left over.
  for (; int64_t{done} * stride + load_bytes <= line_bytes &&
         int64_t{done} * kBgrBytes + kVector <= screen_bytes;
       done += step) {
    const uint8_t* from = line + int64_t{done} * stride;
    __m128i pixels =
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)), low_mask);
    if (load_bytes > kVector) {
      const __m128i rest = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + kVector));
      pixels = _mm_or_si128(pixels, _mm_shuffle_epi8(rest, high_mask));
    }
    // The bytes stored past this step's pixels are zero; the loop's bound ensures that more pixels
    // follow, whose own writes replace them.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bgr + int64_t{done} * kBgrBytes), pixels);
  }
  return done;
}

}  // namespace
#endif

void ToBgr::vector(const uint8_t* line, int32_t count, uint8_t* bgr) const {
  int32_t done = 0;
#if KWEM_SWIZZLE_SSSE3
  done = swizzle_steps(line, count, bgr, layout_.stride, step_, load_bytes_, low_mask_.data(),
                       high_mask_.data());
#endif
  portable(line + int64_t{done} * layout_.stride, count - done, bgr + int64_t{done} * kBgrBytes);
}

}  // namespace kwem::png::swizzle
