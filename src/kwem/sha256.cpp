/*
 * Hashes on 32-bit words split into 16-bit halves. Bytes gather in the context's block;
 * sha256_update compresses it whenever it fills, and sha256_final pads the rest, compresses the
 * last one or two blocks and writes the state out as the digest. What lasts between calls is all
 * in the caller's context, so hashes on different contexts can be interleaved.
 */
#include "kwem/sha256.h"

#include <algorithm>

#include "kwem/sha256_internal.h"

namespace kwem::sha256 {

using namespace internal;  // the module's own word functions
using uint32::UInt32_add;

namespace {

// K0..K63: the first 32 bits of the fractional parts of the cube roots of the
// first 64 primes.
constexpr Word k[64] = {
    {0x428a, 0x2f98}, {0x7137, 0x4491}, {0xb5c0, 0xfbcf}, {0xe9b5, 0xdba5}, {0x3956, 0xc25b},
    {0x59f1, 0x11f1}, {0x923f, 0x82a4}, {0xab1c, 0x5ed5}, {0xd807, 0xaa98}, {0x1283, 0x5b01},
    {0x2431, 0x85be}, {0x550c, 0x7dc3}, {0x72be, 0x5d74}, {0x80de, 0xb1fe}, {0x9bdc, 0x06a7},
    {0xc19b, 0xf174}, {0xe49b, 0x69c1}, {0xefbe, 0x4786}, {0x0fc1, 0x9dc6}, {0x240c, 0xa1cc},
    {0x2de9, 0x2c6f}, {0x4a74, 0x84aa}, {0x5cb0, 0xa9dc}, {0x76f9, 0x88da}, {0x983e, 0x5152},
    {0xa831, 0xc66d}, {0xb003, 0x27c8}, {0xbf59, 0x7fc7}, {0xc6e0, 0x0bf3}, {0xd5a7, 0x9147},
    {0x06ca, 0x6351}, {0x1429, 0x2967}, {0x27b7, 0x0a85}, {0x2e1b, 0x2138}, {0x4d2c, 0x6dfc},
    {0x5338, 0x0d13}, {0x650a, 0x7354}, {0x766a, 0x0abb}, {0x81c2, 0xc92e}, {0x9272, 0x2c85},
    {0xa2bf, 0xe8a1}, {0xa81a, 0x664b}, {0xc24b, 0x8b70}, {0xc76c, 0x51a3}, {0xd192, 0xe819},
    {0xd699, 0x0624}, {0xf40e, 0x3585}, {0x106a, 0xa070}, {0x19a4, 0xc116}, {0x1e37, 0x6c08},
    {0x2748, 0x774c}, {0x34b0, 0xbcb5}, {0x391c, 0x0cb3}, {0x4ed8, 0xaa4a}, {0x5b9c, 0xca4f},
    {0x682e, 0x6ff3}, {0x748f, 0x82ee}, {0x78a5, 0x636f}, {0x84c8, 0x7814}, {0x8cc7, 0x0208},
    {0x90be, 0xfffa}, {0xa450, 0x6ceb}, {0xbef9, 0xa3f7}, {0xc671, 0x78f2},
};

// The sum of several words mod 2^32. The low halves are summed wide and their
// carry moves into the upper half once, instead of once per addition.
template <class... Words>
Word sum(Words... words) {
  // Five low halves of 0xFFFF, the longest sum used here, give 0x4FFFB: lo keeps 0xFFFB and 4 is
  // carried into hi. The cast drops what hi has above 16 bits, which is the reduction mod 2^32.
  const std::uint32_t lo = (std::uint32_t{words.lo} + ...);
  const std::uint32_t hi = (std::uint32_t{words.hi} + ...) + (lo >> 16);
  return {std::uint16_t(hi), std::uint16_t(lo)};
}

// The big-endian word at bytes[0..3], and the reverse.
Word load_word(const std::uint8_t* bytes) {
  return {std::uint16_t(bytes[0] << 8 | bytes[1]), std::uint16_t(bytes[2] << 8 | bytes[3])};
}
void store_word(Word w, std::uint8_t* bytes) {
  bytes[0] = std::uint8_t(w.hi >> 8);
  bytes[1] = std::uint8_t(w.hi & 0xFF);
  bytes[2] = std::uint8_t(w.lo >> 8);
  bytes[3] = std::uint8_t(w.lo & 0xFF);
}

std::uint8_t* bytes_of(BytePtr p) { return reinterpret_cast<std::uint8_t*>(p); }

}  // namespace

void init() {}

namespace internal {

void sha256_transform(SHA256_CTX_Ptr ctx, BytePtr data) {
  const std::uint8_t* block = bytes_of(data);
  Word m[64];
  for (int i = 0; i < 16; ++i) m[i] = load_word(block + 4 * i);
  for (int i = 16; i < 64; ++i) {
    // SIG1 and SIG0 overwrite their argument, so they get copies: the schedule words are read
    // again for later i.
    Word tsig1 = m[i - 2];
    SIG1(tsig1);
    Word tsig0 = m[i - 15];
    SIG0(tsig0);
    m[i] = sum(tsig1, m[i - 7], tsig0, m[i - 16]);
  }

  Word a = ctx->state[0], b = ctx->state[1], c = ctx->state[2], d = ctx->state[3];
  Word e = ctx->state[4], f = ctx->state[5], g = ctx->state[6], h = ctx->state[7];
  for (int i = 0; i < 64; ++i) {
    Word tep1 = e;
    EP1(tep1);
    Word tch;
    CH(e, f, g, tch);
    const Word t1 = sum(h, tep1, tch, k[i], m[i]);
    Word tep0 = a;
    EP0(tep0);
    Word tmaj;
    MAJ(a, b, c, tmaj);
    const Word t2 = sum(tep0, tmaj);
    // Going from h to a lets each variable take its neighbour's old value: e must have d before d
    // takes c. t1 and t2 are already formed from the old values.
    h = g;
    g = f;
    f = e;
    e = d;
    UInt32_add(e, t1);
    d = c;
    c = b;
    b = a;
    a = t1;
    UInt32_add(a, t2);
  }

  UInt32_add(ctx->state[0], a);
  UInt32_add(ctx->state[1], b);
  UInt32_add(ctx->state[2], c);
  UInt32_add(ctx->state[3], d);
  UInt32_add(ctx->state[4], e);
  UInt32_add(ctx->state[5], f);
  UInt32_add(ctx->state[6], g);
  UInt32_add(ctx->state[7], h);
}

}  // namespace internal

// The block needs no clearing, since bytes from datalen on are written before they are compressed.
void sha256_init(SHA256_CTX_Ptr ctx) {
  ctx->datalen = 0;
  ctx->bitlen = {0, 0};
  ctx->state[0] = {0x6a09, 0xe667};
  ctx->state[1] = {0xbb67, 0xae85};
  ctx->state[2] = {0x3c6e, 0xf372};
  ctx->state[3] = {0xa54f, 0xf53a};
  ctx->state[4] = {0x510e, 0x527f};
  ctx->state[5] = {0x9b05, 0x688c};
  ctx->state[6] = {0x1f83, 0xd9ab};
  ctx->state[7] = {0x5be0, 0xcd19};
}

void sha256_update(SHA256_CTX_Ptr ctx, BytePtr data, std::int16_t len) {
  const std::uint8_t* bytes = bytes_of(data);
  int remaining = len;
  while (remaining > 0) {
    // With 60 bytes held and len = 10, the first pass takes 4 and compresses, the second takes 6
    // and leaves datalen at 6.
    const int take = std::min(remaining, 64 - ctx->datalen);
    std::copy_n(bytes, take, ctx->data.begin() + ctx->datalen);
    bytes += take;
    remaining -= take;
    ctx->datalen = std::int16_t(ctx->datalen + take);
    if (ctx->datalen == 64) {
      sha256_transform(ctx, byte_ptr(ctx->data.data()));
      // Counts full blocks only; sha256_final adds the bits of the partial one.
      UInt32_add(ctx->bitlen, {0, 512});
      ctx->datalen = 0;
    }
  }
}

void sha256_final(SHA256_CTX_Ptr ctx, BytePtr hash) {
  auto& data = ctx->data;
  const int i = ctx->datalen;
  data[i] = 0x80;
  // The last 8 bytes hold the length. With i = 55 the 0x80 lands just before them and one block is
  // enough; with i = 56 it takes the first of them, so this block goes out without a length and a
  // second one carries it.
  if (i < 56) {
    std::fill(data.begin() + i + 1, data.begin() + 56, 0);
  } else {
    std::fill(data.begin() + i + 1, data.end(), 0);
    sha256_transform(ctx, byte_ptr(data.data()));
    std::fill(data.begin(), data.begin() + 56, 0);
  }

  // datalen does not include the 0x80, so this adds at most 63 * 8 = 504 bits.
  UInt32_add(ctx->bitlen, {0, std::uint16_t(ctx->datalen * 8)});
  std::fill(data.begin() + 56, data.begin() + 60, 0);
  store_word(ctx->bitlen, data.data() + 60);
  sha256_transform(ctx, byte_ptr(data.data()));

  std::uint8_t* digest = bytes_of(hash);
  for (int w = 0; w < 8; ++w) store_word(ctx->state[w], digest + 4 * w);
}

}  // namespace kwem::sha256
