#include "kwem/aes.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define KWEM_AES_SSSE3 1
#endif

#include "kwem/aes_tabs.h"
#include "kwem/xtypes.h"

namespace kwem::aes {

using aes_tabs::gfMultTab;
using aes_tabs::isbox;
using aes_tabs::rcon;
using aes_tabs::sbox;
using uint32::UInt32_xor;
using Word = uint32::uint32_t;

std::array<std::uint8_t, 16> state;

namespace {

constexpr std::size_t kBlock = 16;

std::array<Word, 44> roundKey;
std::array<std::uint8_t, 176> roundKeyBytes;

// A row of gfMultTab: the products a*0 .. a*15.
using GfRow = const std::uint8_t*;
inline GfRow gfRow(std::uint8_t a) { return gfMultTab.data() + 16 * std::size_t{a}; }
// a*b for b < 16, read from a's row.
inline std::uint8_t gfMult(GfRow a, std::uint8_t b) { return a[b]; }

// r := value rotated left by 8 bits.
inline void rotWord(Word value, Word& r) {
  r.hi = std::uint16_t((value.hi << 8) | (value.lo >> 8));
  r.lo = std::uint16_t((value.lo << 8) | (value.hi >> 8));
}

// r := value with each byte replaced by its S-box entry.
inline void subWord(Word value, Word& r) {
  r.hi = std::uint16_t(sbox[value.hi >> 8] << 8 | sbox[value.hi & 0xFF]);
  r.lo = std::uint16_t(sbox[value.lo >> 8] << 8 | sbox[value.lo & 0xFF]);
}

// The helpers below move state four bytes at a time, as column words (byte r
// of a column in bits 8r..8r+7). With every access of that one width the
// compiler keeps the whole block in registers through aesDecrypt.
using Column = std::uint32_t;
static_assert(std::endian::native == std::endian::little);

inline Column loadColumn(const std::uint8_t* bytes) {
  Column column;
  std::memcpy(&column, bytes, sizeof column);
  return column;
}
inline void storeColumn(std::uint8_t* bytes, Column column) {
  std::memcpy(bytes, &column, sizeof column);
}
inline std::uint8_t row(Column column, int r) { return std::uint8_t(column >> (8 * r)); }
inline Column column(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
  return Column{b0} | Column{b1} << 8 | Column{b2} << 16 | Column{b3} << 24;
}

inline void addRoundKey(std::int16_t round) {
  const std::uint8_t* key = roundKeyBytes.data() + 16 * round;
  for (int c = 0; c < 4; ++c) {
    storeColumn(&state[4 * c], loadColumn(&state[4 * c]) ^ loadColumn(key + 4 * c));
  }
}

inline void iSubBytes() {
  for (int c = 0; c < 4; ++c) {
    const Column a = loadColumn(&state[4 * c]);
    storeColumn(&state[4 * c],
                column(isbox[row(a, 0)], isbox[row(a, 1)], isbox[row(a, 2)], isbox[row(a, 3)]));
  }
}

// Row r rotates right by r places: byte r of column c comes from column c - r.
inline void iShiftRows() {
  constexpr Column r0 = 0x000000FF, r1 = 0x0000FF00, r2 = 0x00FF0000, r3 = 0xFF000000;
  const Column c0 = loadColumn(&state[0]), c1 = loadColumn(&state[4]);
  const Column c2 = loadColumn(&state[8]), c3 = loadColumn(&state[12]);
  storeColumn(&state[0], (c0 & r0) | (c3 & r1) | (c2 & r2) | (c1 & r3));
  storeColumn(&state[4], (c1 & r0) | (c0 & r1) | (c3 & r2) | (c2 & r3));
  storeColumn(&state[8], (c2 & r0) | (c1 & r1) | (c0 & r2) | (c3 & r3));
  storeColumn(&state[12], (c3 & r0) | (c2 & r1) | (c1 & r2) | (c0 & r3));
}

inline void iMixColumns() {
  for (int c = 0; c < 4; ++c) {
    const Column a = loadColumn(&state[4 * c]);
    const GfRow a0 = gfRow(row(a, 0)), a1 = gfRow(row(a, 1));
    const GfRow a2 = gfRow(row(a, 2)), a3 = gfRow(row(a, 3));
    storeColumn(&state[4 * c],
                column(gfMult(a0, 14) ^ gfMult(a1, 11) ^ gfMult(a2, 13) ^ gfMult(a3, 9),
                       gfMult(a0, 9) ^ gfMult(a1, 14) ^ gfMult(a2, 11) ^ gfMult(a3, 13),
                       gfMult(a0, 13) ^ gfMult(a1, 9) ^ gfMult(a2, 14) ^ gfMult(a3, 11),
                       gfMult(a0, 11) ^ gfMult(a1, 13) ^ gfMult(a2, 9) ^ gfMult(a3, 14)));
  }
}

#if KWEM_AES_SSSE3
// The SSSE3 path: the same steps over a block held in one vector register.
// iMixColumns loads each input byte's whole gfMultTab row (a*0 .. a*15), and
// pshufb picks its four products into the lanes of its column. The bytes that
// index the rows come straight from iSubBytes and addRoundKey in general
// registers, so a round's bytes never make a trip through memory.
namespace ssse3 {

#define KWEM_SSSE3 __attribute__((target("ssse3")))
using Block = __m128i;
using Bytes = std::array<std::uint8_t, 16>;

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

KWEM_SSSE3 inline Block load(const std::uint8_t* bytes) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
}
KWEM_SSSE3 inline void store(std::uint8_t* bytes, Block block) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), block);
}

KWEM_SSSE3 inline Block addRoundKey(Block s, std::int16_t round) {
  return _mm_xor_si128(s, load(roundKeyBytes.data() + 16 * round));
}

KWEM_SSSE3 inline Block iShiftRows(Block s) {
  return _mm_shuffle_epi8(s, load(kShiftRowsMask.data()));
}

// The block's 16 bytes as two 64-bit halves.
struct Halves {
  std::uint64_t lo, hi;
};
KWEM_SSSE3 inline Halves halves(Block s) {
  return {std::uint64_t(_mm_cvtsi128_si64(s)),
          std::uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(s, s)))};
}
inline std::uint8_t byteOf(const Halves& h, int i) {
  return std::uint8_t((i < 8 ? h.lo : h.hi) >> (8 * (i % 8)));
}

KWEM_SSSE3 inline Block iSubBytes(Block s) {
  const Halves h = halves(s);
  Bytes bytes;
  for (int i = 0; i < 16; ++i) bytes[i] = isbox[byteOf(h, i)];
  return load(bytes.data());
}

// iSubBytes, addRoundKey(round) and iMixColumns on the block s.
KWEM_SSSE3 inline Block subAddMix(Block s, std::int16_t round) {
  const Halves h = halves(s);
  const std::uint8_t* key = roundKeyBytes.data() + 16 * round;
  Block columns[4];
  for (int c = 0; c < 4; ++c) {
    Block mixed = _mm_setzero_si128();
    for (int r = 0; r < 4; ++r) {
      const int i = r + 4 * c;
      const Block products = load(gfRow(std::uint8_t(isbox[byteOf(h, i)] ^ key[i])));
      mixed = _mm_xor_si128(mixed, _mm_shuffle_epi8(products, load(kMixMasks[r].data())));
    }
    columns[c] = mixed;
  }
  return _mm_unpacklo_epi64(_mm_unpacklo_epi32(columns[0], columns[1]),
                            _mm_unpacklo_epi32(columns[2], columns[3]));
}

// Decrypts N blocks side by side: they do not depend on each other, so the
// table loads and shuffles of one overlap with those of the others instead
// of waiting on one block's chain of rounds. Between rounds a block is held
// shifted but not yet substituted.
template <std::size_t N>
KWEM_SSSE3 inline void decryptBlocks(Block (&s)[N]) {
  for (std::size_t b = 0; b < N; ++b) s[b] = iShiftRows(addRoundKey(s[b], 10));
  for (std::int16_t round = 9; round >= 1; --round) {
    for (std::size_t b = 0; b < N; ++b) s[b] = iShiftRows(subAddMix(s[b], round));
  }
  for (std::size_t b = 0; b < N; ++b) s[b] = addRoundKey(iSubBytes(s[b]), 0);
}

KWEM_SSSE3 void aesDecrypt() {
  Block s[1] = {load(state.data())};
  decryptBlocks(s);
  store(state.data(), s[0]);
}

constexpr std::size_t kGroup = 8;

// Whole groups of kGroup blocks; the caller takes the blocks after the last
// whole group. Returns how many blocks were decrypted.
KWEM_SSSE3 std::size_t decryptCbcGroups(std::uint8_t* data, std::size_t blocks,
                                        std::uint8_t* chain) {
  Block s[kGroup];
  Block previous = load(chain);
  std::size_t done = 0;
  for (; done + kGroup <= blocks; done += kGroup) {
    std::uint8_t* group = data + kBlock * done;
    for (std::size_t b = 0; b < kGroup; ++b) s[b] = load(group + kBlock * b);
    decryptBlocks(s);
    for (std::size_t b = 0; b < kGroup; ++b) {
      const Block ciphertext = load(group + kBlock * b);
      store(group + kBlock * b, _mm_xor_si128(s[b], previous));
      previous = ciphertext;
    }
  }
  if (done > 0) {
    store(chain, previous);
    std::memcpy(state.data(), data + kBlock * (done - 1), kBlock);
  }
  xtypes::secure_wipe(s);
  return done;
}

#undef KWEM_SSSE3
}  // namespace ssse3

bool cpuHasSsse3() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3");
}
bool vectorPath = cpuHasSsse3();
#endif

}  // namespace

void init() {
  state = {};
  roundKey = {};
  roundKeyBytes = {};
}

void keyExpansion(aes_key key) {
  for (int i = 0; i < 4; ++i) roundKey[i] = key[i];
  for (int i = 4; i < 44; ++i) {
    Word temp = roundKey[i - 1];
    if (i % 4 == 0) {
      rotWord(temp, temp);
      subWord(temp, temp);
      UInt32_xor(temp, rcon[i / 4 - 1]);
    }
    roundKey[i] = roundKey[i - 4];
    UInt32_xor(roundKey[i], temp);
  }
  for (int i = 0; i < 44; ++i) {
    roundKeyBytes[4 * i] = std::uint8_t(roundKey[i].hi >> 8);
    roundKeyBytes[4 * i + 1] = std::uint8_t(roundKey[i].hi & 0xFF);
    roundKeyBytes[4 * i + 2] = std::uint8_t(roundKey[i].lo >> 8);
    roundKeyBytes[4 * i + 3] = std::uint8_t(roundKey[i].lo & 0xFF);
  }
}

void aesDecrypt() {
#if KWEM_AES_SSSE3
  if (vectorPath) return ssse3::aesDecrypt();
#endif
  addRoundKey(10);
  iShiftRows();
  iSubBytes();
  for (std::int16_t round = 9; round >= 1; --round) {
    addRoundKey(round);
    iMixColumns();
    iShiftRows();
    iSubBytes();
  }
  addRoundKey(0);
}

void aesDecryptCbc(std::uint8_t* data, std::size_t blocks, std::uint8_t* chain) {
  std::size_t done = 0;
#if KWEM_AES_SSSE3
  if (vectorPath) done = ssse3::decryptCbcGroups(data, blocks, chain);
#endif
  for (; done < blocks; ++done) {
    std::uint8_t* block = data + kBlock * done;
    std::uint8_t ciphertext[kBlock];
    std::memcpy(ciphertext, block, kBlock);
    std::memcpy(state.data(), block, kBlock);
    aesDecrypt();
    for (std::size_t i = 0; i < kBlock; ++i) state[i] ^= chain[i];
    std::memcpy(block, state.data(), kBlock);
    std::memcpy(chain, ciphertext, kBlock);
  }
}

void clearKeys() {
  xtypes::secure_wipe(roundKeyBytes);
  xtypes::secure_wipe(roundKey);
}

namespace internal {
const std::array<Word, 44>& roundKey() { return aes::roundKey; }
const std::array<std::uint8_t, 176>& roundKeyBytes() { return aes::roundKeyBytes; }
bool useVectorPath(bool on) {
#if KWEM_AES_SSSE3
  vectorPath = on && cpuHasSsse3();
  return vectorPath;
#else
  static_cast<void>(on);
  return false;
#endif
}
}  // namespace internal

}  // namespace kwem::aes
