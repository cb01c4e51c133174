#pragma once
// The rounds of the vector forms (aes_vector.h) over a block held in one
// vector register, by lookups in isbox and gfMultTab only. iMixColumns loads
// each input byte's whole gfMultTab row (a*0 .. a*15), and pshufb picks its
// four products into the lanes of its column. The bytes that index the rows
// come straight from iSubBytes in general registers, so a round's bytes
// never make a trip through memory.
//
// The column mixing is linear, so mixing the substituted bytes xor round key
// r equals mixing the bytes and then adding round key r mixed once per key
// (`mixed`, the key schedule's rounds 1 to 9 through iMixColumns): one
// vector xor a round instead of sixteen byte xors.
//
// Included by one file per instruction set, which defines KWEM_AES_TARGET
// as that set's target attribute and KWEM_AES_CBC_GROUPS as the name of its
// cbcGroups function (aes_vector.h) first; that function is defined here,
// and everything else has internal linkage, so that no code built for one
// set stands in for another's.
#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kwem/aes_tabs.h"
#include "kwem/aes_vector.h"
#include "kwem/xtypes.h"

#if !defined(KWEM_AES_TARGET) || !defined(KWEM_AES_CBC_GROUPS)
#error "define KWEM_AES_TARGET and KWEM_AES_CBC_GROUPS before including aes_rounds.h"
#endif

namespace kwem::aes::vector {
namespace {

using Block = __m128i;
using Bytes = std::array<std::uint8_t, 16>;
constexpr std::size_t kBlock = 16;
// Blocks decrypted side by side: they do not depend on each other, so the
// table loads and shuffles of one overlap with those of the others instead of
// waiting on one block's chain of rounds.
constexpr std::size_t kGroup = 16;

// Lane r + 4c of the result takes lane r + 4((c - r) mod 4): row r rotates right by r.
constexpr Bytes kShiftRowsMask = [] {
  Bytes mask{};
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) mask[r + 4 * c] = std::uint8_t(r + 4 * ((c - r + 4) % 4));
  }
  return mask;
}();

// Mask for input byte r of a column: output byte j (lane j) takes the product
// of the inverse mixing matrix's coefficient (j, r); lanes 4..15 stay zero.
constexpr std::array<Bytes, 4> kMixMasks = [] {
  constexpr std::uint8_t coefficient[4][4] = {
      {14, 11, 13, 9}, {9, 14, 11, 13}, {13, 9, 14, 11}, {11, 13, 9, 14}};
  std::array<Bytes, 4> masks{};
  for (int r = 0; r < 4; ++r) {
    masks[r].fill(0x80);
    for (int j = 0; j < 4; ++j) masks[r][j] = coefficient[j][r];
  }
  return masks;
}();

KWEM_AES_TARGET inline Block load(const std::uint8_t* bytes) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
}
KWEM_AES_TARGET inline void store(std::uint8_t* bytes, Block block) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), block);
}

KWEM_AES_TARGET inline Block addRoundKey(Block s, const std::uint8_t* keys, int round) {
  return _mm_xor_si128(s, load(keys + 16 * round));
}

KWEM_AES_TARGET inline Block iShiftRows(Block s) {
  return _mm_shuffle_epi8(s, load(kShiftRowsMask.data()));
}

// The block's 16 bytes as two 64-bit halves.
struct Halves {
  std::uint64_t lo, hi;
};
KWEM_AES_TARGET inline Halves halves(Block s) {
  return {std::uint64_t(_mm_cvtsi128_si64(s)),
          std::uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(s, s)))};
}
inline std::uint8_t byteOf(const Halves& h, int i) {
  return std::uint8_t((i < 8 ? h.lo : h.hi) >> (8 * (i % 8)));
}

KWEM_AES_TARGET inline Block iSubBytes(Block s) {
  const Halves h = halves(s);
  Bytes bytes;
  for (int i = 0; i < 16; ++i) bytes[i] = aes_tabs::isbox[byteOf(h, i)];
  return load(bytes.data());
}

// iSubBytes, addRoundKey(round) and iMixColumns on the block s, the key
// added after the mixing from `mixed`.
KWEM_AES_TARGET inline Block subMixAdd(Block s, const std::uint8_t* mixed, int round) {
  const Halves h = halves(s);
  Block columns[4];
  for (int c = 0; c < 4; ++c) {
    Block column = _mm_setzero_si128();
    for (int r = 0; r < 4; ++r) {
      const std::uint8_t a = aes_tabs::isbox[byteOf(h, r + 4 * c)];
      const Block products = load(aes_tabs::gfMultTab.data() + 16 * std::size_t{a});
      column = _mm_xor_si128(column, _mm_shuffle_epi8(products, load(kMixMasks[r].data())));
    }
    columns[c] = column;
  }
  return addRoundKey(_mm_unpacklo_epi64(_mm_unpacklo_epi32(columns[0], columns[1]),
                                        _mm_unpacklo_epi32(columns[2], columns[3])),
                     mixed, round);
}

// Decrypts N blocks side by side. Between rounds a block is held shifted but
// not yet substituted.
template <std::size_t N>
KWEM_AES_TARGET inline void decryptBlocks(Block (&s)[N], const std::uint8_t* keys,
                                          const std::uint8_t* mixed) {
  for (std::size_t b = 0; b < N; ++b) s[b] = iShiftRows(addRoundKey(s[b], keys, 10));
  for (int round = 9; round >= 1; --round) {
    for (std::size_t b = 0; b < N; ++b) s[b] = iShiftRows(subMixAdd(s[b], mixed, round));
  }
  for (std::size_t b = 0; b < N; ++b) s[b] = addRoundKey(iSubBytes(s[b]), keys, 0);
}

KWEM_AES_TARGET inline std::size_t cbcGroups(const std::uint8_t* keys, const std::uint8_t* mixed,
                                             std::uint8_t* data, std::size_t blocks,
                                             std::uint8_t* chain, std::uint8_t* last_plain) {
  Block s[kGroup];
  Block previous = load(chain);
  std::size_t done = 0;
  for (; done + kGroup <= blocks; done += kGroup) {
    std::uint8_t* group = data + kBlock * done;
    for (std::size_t b = 0; b < kGroup; ++b) s[b] = load(group + kBlock * b);
    decryptBlocks(s, keys, mixed);
    for (std::size_t b = 0; b < kGroup; ++b) {
      const Block ciphertext = load(group + kBlock * b);
      store(group + kBlock * b, _mm_xor_si128(s[b], previous));
      previous = ciphertext;
    }
  }
  if (done > 0) {
    store(chain, previous);
    std::memcpy(last_plain, data + kBlock * (done - 1), kBlock);
  }
  xtypes::secure_wipe(s);
  return done;
}

}  // namespace

KWEM_AES_TARGET std::size_t KWEM_AES_CBC_GROUPS(const std::uint8_t* keys, const std::uint8_t* mixed,
                                                std::uint8_t* data, std::size_t blocks,
                                                std::uint8_t* chain, std::uint8_t* last_plain) {
  return cbcGroups(keys, mixed, data, blocks, chain, last_plain);
}

}  // namespace kwem::aes::vector
