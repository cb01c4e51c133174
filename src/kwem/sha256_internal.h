#pragma once
// The SHA-256 word functions and the compression function, shared by the
// module and its tests.
#include <cstdint>

#include "kwem/sha256.h"
#include "kwem/uint32.h"

namespace kwem::sha256::internal {

using uint32::UInt32_shr;
using uint32::UInt32_xor;
using Word = uint32::uint32_t;

// a := a rotated right by b places (0..32).
inline void ROTRIGHT(Word& a, std::int16_t b) {
  Word t = a;
  if (b >= 16) {
    b = std::int16_t(b - 16);
    t.hi = a.lo;
    t.lo = a.hi;
  }
  const std::uint32_t hi = t.hi, lo = t.lo;
  a.lo = std::uint16_t((lo >> b) | (hi << (16 - b)));
  a.hi = std::uint16_t((hi >> b) | (lo << (16 - b)));
}

inline void CH(Word x, Word y, Word z, Word& r) {
  r.hi = std::uint16_t((x.hi & y.hi) ^ (~x.hi & z.hi));
  r.lo = std::uint16_t((x.lo & y.lo) ^ (~x.lo & z.lo));
}

inline void MAJ(Word x, Word y, Word z, Word& r) {
  r.hi = std::uint16_t((x.hi & y.hi) ^ (x.hi & z.hi) ^ (y.hi & z.hi));
  r.lo = std::uint16_t((x.lo & y.lo) ^ (x.lo & z.lo) ^ (y.lo & z.lo));
}

inline Word rotated(Word x, std::int16_t b) {
  ROTRIGHT(x, b);
  return x;
}
inline Word shifted(Word x, std::int16_t b) {
  UInt32_shr(x, b);
  return x;
}

// x := ROTR^r1(x) xor ROTR^r2(x) xor last, where last is the third term,
// formed from a copy of x. x is overwritten only at the end.
inline void rotations(Word& x, std::int16_t r1, std::int16_t r2, Word last) {
  Word t = rotated(x, r1);
  UInt32_xor(t, rotated(x, r2));
  UInt32_xor(t, last);
  x = t;
}

inline void EP0(Word& x) { rotations(x, 2, 13, rotated(x, 22)); }
inline void EP1(Word& x) { rotations(x, 6, 11, rotated(x, 25)); }
inline void SIG0(Word& x) { rotations(x, 7, 18, shifted(x, 3)); }
inline void SIG1(Word& x) { rotations(x, 17, 19, shifted(x, 10)); }

// Compresses the 64 bytes at data into ctx->state.
void sha256_transform(SHA256_CTX_Ptr ctx, BytePtr data);

}  // namespace kwem::sha256::internal
