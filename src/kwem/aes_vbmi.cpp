// The rounds for processors with AVX-512 VBMI: four blocks to a register, and
// every lookup a vpermi2b, which picks bytes of a 128-byte table held in two
// registers by the 7 low bits of each index. The inverse S-box lies in four
// registers; the products a*9, a*11, a*13 and a*14 of iMixColumns are read
// from the same four columns of gfMultTab, gathered once into 256-byte rows
// (kColumns) so that they can lie in registers too. So still every byte
// substitution is an isbox lookup and every product a gfMultTab one.
//
// With t the substituted column (bytes t0..t3), output byte j is
// 14*t[j] ^ 11*t[j+1] ^ 13*t[j+2] ^ 9*t[j+3] (indices mod 4): the byte k
// places on within a column is a rotation of the column's 32-bit word by 8k
// bits.
#if defined(__x86_64__)
#include <immintrin.h>

#include <array>
#include <cstring>

#include "kwem/aes_tabs.h"
#include "kwem/aes_vector.h"
#include "kwem/xtypes.h"

#define KWEM_VBMI __attribute__((target("avx512f,avx512bw,avx512vbmi")))

// GCC 12's AVX-512 intrinsics start from an "undefined" register that they
// initialise with itself, which its uninitialised-use warnings report at
// every inlined call.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace kwem::aes::vector {

namespace {

using Wide = __m512i;
constexpr std::size_t kBlock = 16;
constexpr std::size_t kPerRegister = 4;
constexpr std::size_t kRegisters = 4;  // a group: 16 blocks
constexpr std::uint8_t kFactors[] = {9, 11, 13, 14};

// Row f: the products a*kFactors[f] for a = 0..255, gfMultTab's column.
const std::array<std::array<std::uint8_t, 256>, 4> kColumns = [] {
  std::array<std::array<std::uint8_t, 256>, 4> columns{};
  for (std::size_t f = 0; f < 4; ++f) {
    for (std::size_t a = 0; a < 256; ++a) columns[f][a] = aes_tabs::gfMultTab[16 * a + kFactors[f]];
  }
  return columns;
}();

// A 256-byte table in four registers.
struct Table {
  Wide part[4];
};
KWEM_VBMI Table tableOf(const std::uint8_t* bytes) {
  Table t;
  for (int i = 0; i < 4; ++i) t.part[i] = _mm512_loadu_si512(bytes + 64 * i);
  return t;
}
// Each byte of x looked up in t; `high` marks the bytes of 128 and above.
KWEM_VBMI inline Wide lookUp(const Table& t, Wide x, __mmask64 high) {
  const Wide low = _mm512_permutex2var_epi8(t.part[0], x, t.part[1]);
  const Wide upper = _mm512_permutex2var_epi8(t.part[2], x, t.part[3]);
  return _mm512_mask_blend_epi8(high, low, upper);
}

struct Rounds {
  Table isbox, times9, times11, times13, times14;
  Wide shift_rows;
  Wide keys[11];   // round key r in each block's lane
  Wide mixed[11];  // the same mixed, rounds 1 to 9

  KWEM_VBMI Rounds(const std::uint8_t* round_keys, const std::uint8_t* mixed_keys) {
    isbox = tableOf(aes_tabs::isbox.data());
    times9 = tableOf(kColumns[0].data());
    times11 = tableOf(kColumns[1].data());
    times13 = tableOf(kColumns[2].data());
    times14 = tableOf(kColumns[3].data());
    std::uint8_t mask[16];
    for (int c = 0; c < 4; ++c) {
      for (int r = 0; r < 4; ++r) mask[r + 4 * c] = std::uint8_t(r + 4 * ((c - r + 4) % 4));
    }
    shift_rows = _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(mask)));
    for (int r = 0; r <= 10; ++r) {
      keys[r] = _mm512_broadcast_i32x4(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(round_keys + 16 * r)));
      mixed[r] = _mm512_broadcast_i32x4(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(mixed_keys + 16 * r)));
    }
  }
  KWEM_VBMI ~Rounds() {
    xtypes::secure_wipe(keys);
    xtypes::secure_wipe(mixed);
  }

  // iSubBytes, then iMixColumns with the mixed round key added, on a
  // shifted state; then iShiftRows for the next round.
  KWEM_VBMI Wide round(Wide s, int r) const {
    const Wide t = lookUp(isbox, s, _mm512_movepi8_mask(s));
    const __mmask64 high = _mm512_movepi8_mask(t);
    const Wide m9 = lookUp(times9, t, high), m11 = lookUp(times11, t, high);
    const Wide m13 = lookUp(times13, t, high), m14 = lookUp(times14, t, high);
    // 0x96: the xor of all three operands.
    const Wide mix =
        _mm512_ternarylogic_epi32(m14, _mm512_ror_epi32(m11, 8), _mm512_ror_epi32(m13, 16), 0x96);
    return _mm512_shuffle_epi8(
        _mm512_ternarylogic_epi32(mix, _mm512_ror_epi32(m9, 24), mixed[r], 0x96), shift_rows);
  }
  KWEM_VBMI Wide first(Wide s) const {
    return _mm512_shuffle_epi8(_mm512_xor_si512(s, keys[10]), shift_rows);
  }
  KWEM_VBMI Wide last(Wide s) const {
    return _mm512_xor_si512(lookUp(isbox, s, _mm512_movepi8_mask(s)), keys[0]);
  }
};

}  // namespace

KWEM_VBMI std::size_t cbcGroupsVbmi(const std::uint8_t* keys, const std::uint8_t* mixed,
                                    std::uint8_t* data, std::size_t blocks, std::uint8_t* chain,
                                    std::uint8_t* last_plain) {
  constexpr std::size_t kGroup = kPerRegister * kRegisters;
  const Rounds rounds(keys, mixed);
  // The ciphertext block before each lane's, the one before the group in
  // the top lane of `before`.
  Wide before = _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(chain)));
  Wide s[kRegisters], cipher[kRegisters];
  std::size_t done = 0;
  for (; done + kGroup <= blocks; done += kGroup) {
    std::uint8_t* group = data + kBlock * done;
    for (std::size_t i = 0; i < kRegisters; ++i) {
      cipher[i] = _mm512_loadu_si512(group + 64 * i);
      s[i] = rounds.first(cipher[i]);
    }
    for (int r = 9; r >= 1; --r) {
      for (std::size_t i = 0; i < kRegisters; ++i) s[i] = rounds.round(s[i], r);
    }
    for (std::size_t i = 0; i < kRegisters; ++i) {
      // Lanes: the block before's top lane, then this register's lanes 0..2.
      const Wide previous = _mm512_alignr_epi64(cipher[i], before, 6);
      _mm512_storeu_si512(group + 64 * i, _mm512_xor_si512(rounds.last(s[i]), previous));
      before = cipher[i];
    }
  }
  if (done > 0) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(chain), _mm512_extracti32x4_epi32(before, 3));
    std::memcpy(last_plain, data + kBlock * (done - 1), kBlock);
  }
  xtypes::secure_wipe(s);
  return done;
}

}  // namespace kwem::aes::vector

#endif
