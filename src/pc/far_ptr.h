#pragma once
#include <cstdint>

namespace pc {

// A real-mode pointer as it lies in memory: offset word, then segment word.
struct FarPtr {
  uint16_t ofs = 0;
  uint16_t seg = 0;

  constexpr uint32_t linear() const { return uint32_t(seg) * 16u + ofs; }
  constexpr bool is_nil() const { return ofs == 0 && seg == 0; }
  // Offset arithmetic as the CPU does it: the segment stays, the offset wraps.
  constexpr FarPtr operator+(uint32_t n) const { return {uint16_t(ofs + n), seg}; }
  // The normalised form (offset 0..15) of a linear address.
  static constexpr FarPtr normalized(uint32_t linear) {
    return {uint16_t(linear & 0xF), uint16_t(linear >> 4)};
  }
  friend constexpr bool operator==(FarPtr, FarPtr) = default;
};
static_assert(sizeof(FarPtr) == 4);

// Whether the `a_len` bytes from `a` and the `b_len` bytes from `b` share a
// byte, as linear addresses.
constexpr bool overlap(FarPtr a, uint32_t a_len, FarPtr b, uint32_t b_len) {
  if (a_len == 0 || b_len == 0) return false;
  return a.linear() < b.linear() + b_len && b.linear() < a.linear() + a_len;
}

}  // namespace pc
