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

// x := ROTR^r1(x) xor ROTR^r2(x) xor ROTR^r3(x).
inline void rotations(Word& x, std::int16_t r1, std::int16_t r2, std::int16_t r3) {
  Word t = x, term = x;
  ROTRIGHT(t, r1);
  ROTRIGHT(term, r2);
  UInt32_xor(t, term);
  term = x;
  ROTRIGHT(term, r3);
  UInt32_xor(t, term);
  x = t;
}

// x := ROTR^r1(x) xor ROTR^r2(x) xor SHR^s(x).
inline void rotations_shift(Word& x, std::int16_t r1, std::int16_t r2, std::int16_t s) {
  Word t = x, term = x;
  ROTRIGHT(t, r1);
  ROTRIGHT(term, r2);
  UInt32_xor(t, term);
  term = x;
  UInt32_shr(term, s);
  UInt32_xor(t, term);
  x = t;
}

inline void EP0(Word& x) {
  rotations(x, 2, 13, 22);
}
inline void EP1(Word& x) {
  rotations(x, 6, 11, 25);
}
inline void SIG0(Word& x) {
  rotations_shift(x, 7, 18, 3);
}
inline void SIG1(Word& x) {
  rotations_shift(x, 17, 19, 10);
}

// Compresses the 64 bytes at data into ctx->state.
void sha256_transform(SHA256_CTX_Ptr ctx, BytePtr data);

}  // namespace kwem::sha256::internal
