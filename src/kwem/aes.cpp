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
// The SSSE3 path: the same steps over the block held in one vector register.
// iMixColumns loads each input byte's whole gfMultTab row (a*0 .. a*15) and
// pshufb picks its four products into the output lanes of its column.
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

// Mask for input byte r + 4c: output byte j of column c takes the product of
// the inverse mixing matrix's coefficient (j, r); the other lanes stay zero.
constexpr std::array<Bytes, 16> kMixMasks = [] {
  constexpr std::uint8_t coefficient[4][4] = {
      {14, 11, 13, 9}, {9, 14, 11, 13}, {13, 9, 14, 11}, {11, 13, 9, 14}};
  std::array<Bytes, 16> masks{};
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      masks[r + 4 * c].fill(0x80);
      for (int j = 0; j < 4; ++j) masks[r + 4 * c][4 * c + j] = coefficient[j][r];
    }
  }
  return masks;
}();

KWEM_SSSE3 inline Block load(const std::uint8_t* bytes) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
}
KWEM_SSSE3 inline void store(std::uint8_t* bytes, Block block) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), block);
}

// Between iSubBytes and iMixColumns the block stays as 16 separate bytes: they
// are the row indices iMixColumns needs, so it is never packed into a vector.
KWEM_SSSE3 inline void addRoundKey(Block& s, std::int16_t round) {
  s = _mm_xor_si128(s, load(roundKeyBytes.data() + 16 * round));
}
KWEM_SSSE3 inline void addRoundKey(Bytes& s, std::int16_t round) {
  const std::uint8_t* key = roundKeyBytes.data() + 16 * round;
  for (int j = 0; j < 16; ++j) s[j] ^= key[j];
}

// The bytes leave the vector through two 64-bit moves and shifts, without a
// trip through memory.
KWEM_SSSE3 inline Bytes iSubBytes(Block s) {
  const std::uint64_t halves[2] = {std::uint64_t(_mm_cvtsi128_si64(s)),
                                   std::uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(s, s)))};
  Bytes bytes;
  for (int i = 0; i < 16; ++i) bytes[i] = isbox[std::uint8_t(halves[i / 8] >> (8 * (i % 8)))];
  return bytes;
}

KWEM_SSSE3 inline Block iShiftRows(Block s) {
  return _mm_shuffle_epi8(s, load(kShiftRowsMask.data()));
}

KWEM_SSSE3 inline Block iMixColumns(const Bytes& s) {
  Block mixed = _mm_setzero_si128();
  for (int i = 0; i < 16; ++i) {
    const Block products = load(gfRow(s[i]));
    mixed = _mm_xor_si128(mixed, _mm_shuffle_epi8(products, load(kMixMasks[i].data())));
  }
  return mixed;
}

KWEM_SSSE3 void aesDecrypt() {
  Block s = load(state.data());
  addRoundKey(s, 10);
  Bytes bytes = iSubBytes(iShiftRows(s));
  for (std::int16_t round = 9; round >= 1; --round) {
    addRoundKey(bytes, round);
    bytes = iSubBytes(iShiftRows(iMixColumns(bytes)));
  }
  addRoundKey(bytes, 0);
  state = bytes;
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
