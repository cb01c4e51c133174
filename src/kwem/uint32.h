#pragma once
// Unsigned 32-bit words held as two 16-bit halves, and the word arithmetic of
// the hash and the cipher. Every operation works half by half.
//
// The record is named like the standard type on purpose; outside this
// namespace always write it qualified, `uint32::uint32_t`.
#include <cstddef>
#include <cstdint>

namespace kwem::uint32 {

struct uint32_t {
  std::uint16_t hi;  // bits 31..16
  std::uint16_t lo;  // bits 15..0
};
// hi first, each half least significant byte first: bytes 23..16, 31..24, 7..0, 15..8.
static_assert(sizeof(uint32_t) == 4);
static_assert(offsetof(uint32_t, hi) == 0 && offsetof(uint32_t, lo) == 2);

void init();

// v1 := (v1 + v2) mod 2^32; the carry out of the low half is seen as a wrapped sum.
inline void UInt32_add(uint32_t& v1, uint32_t v2) {
  const std::uint16_t lo = std::uint16_t(v1.lo + v2.lo);
  const std::uint16_t carry = lo < v1.lo ? 1 : 0;
  v1.hi = std::uint16_t(v1.hi + v2.hi + carry);
  v1.lo = lo;
}

// v1 := v1 xor v2.
inline void UInt32_xor(uint32_t& v1, uint32_t v2) {
  v1.hi ^= v2.hi;
  v1.lo ^= v2.lo;
}

// a := a shifted right by b places (0..32), zeros entering at the top.
inline void UInt32_shr(uint32_t& a, std::int16_t b) {
  uint32_t t = a;
  if (b >= 16) {
    b = std::int16_t(b - 16);
    t.hi = 0;
    t.lo = a.hi;
  }
  // The halves are widened to 32 bits, so a shift by 16 of the upper half
  // contributes nothing to the low 16 bits.
  const std::uint32_t hi = t.hi, lo = t.lo;
  a.lo = std::uint16_t((lo >> b) | (hi << (16 - b)));
  a.hi = std::uint16_t(hi >> b);
}

}  // namespace kwem::uint32
