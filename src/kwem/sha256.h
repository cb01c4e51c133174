#pragma once
// SHA-256 over byte buffers, on a context the caller owns: sha256_init, any
// number of sha256_update calls, one sha256_final. All word arithmetic is on
// 16-bit halves. The bit counter is 32 bits wide, so messages of 2^32 bits or
// more get their length modulo 2^32 in the padding.
#include <array>
#include <cstdint>

#include "kwem/uint32.h"

namespace kwem::sha256 {

// The module's own byte array; its bound is not enforced on access. Callers
// pass the body of a string or a 32-byte buffer.
using ByteArray = std::array<std::uint8_t, 1025>;
using BytePtr = ByteArray*;

// Any byte buffer as a BytePtr, the way callers hand over strings and digests.
inline BytePtr byte_ptr(std::uint8_t* bytes) { return reinterpret_cast<BytePtr>(bytes); }

struct SHA256_CTX {
  std::array<std::uint8_t, 64> data;      // the block being filled
  std::int16_t datalen;                   // bytes in data, 0..63 between calls
  uint32::uint32_t bitlen;                // message bits already compressed, mod 2^32
  std::array<uint32::uint32_t, 8> state;  // the chaining value H0..H7
};
using SHA256_CTX_Ptr = SHA256_CTX*;

void init();

void sha256_init(SHA256_CTX_Ptr ctx);
// Appends the len bytes at data; len <= 0 does nothing. A block is compressed
// as soon as its 64th byte arrives.
void sha256_update(SHA256_CTX_Ptr ctx, BytePtr data, std::int16_t len);
// Pads, finishes and writes the 32-byte digest to hash, which may be the buffer
// the last update read from. The context is spent until the next sha256_init.
void sha256_final(SHA256_CTX_Ptr ctx, BytePtr hash);

}  // namespace kwem::sha256
