#include "kwem/aes.h"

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
inline GfRow gfRow(std::uint8_t a) {
  return gfMultTab.data() + 16 * a;
}
// a*b for b < 16, read from a's row.
inline std::uint8_t gfMult(GfRow a, std::uint8_t b) {
  return a[b];
}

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

inline void addRoundKey(std::int16_t round) {
  const std::uint8_t* key = roundKeyBytes.data() + 16 * round;
  for (int j = 0; j < 16; ++j) state[j] ^= key[j];
}

inline void iSubBytes() {
  for (auto& byte : state) byte = isbox[byte];
}

// Row r rotates right by r places.
inline void iShiftRows() {
  std::uint8_t tmp = state[13];
  state[13] = state[9];
  state[9] = state[5];
  state[5] = state[1];
  state[1] = tmp;

  tmp = state[2];
  state[2] = state[10];
  state[10] = tmp;
  tmp = state[6];
  state[6] = state[14];
  state[14] = tmp;

  tmp = state[3];
  state[3] = state[7];
  state[7] = state[11];
  state[11] = state[15];
  state[15] = tmp;
}

inline void iMixColumns() {
  for (int c = 0; c < 4; ++c) {
    std::uint8_t* column = state.data() + 4 * c;
    const GfRow a0 = gfRow(column[0]), a1 = gfRow(column[1]);
    const GfRow a2 = gfRow(column[2]), a3 = gfRow(column[3]);
    // All four products are formed before the column is overwritten.
    const std::uint8_t b0 = gfMult(a0, 14) ^ gfMult(a1, 11) ^ gfMult(a2, 13) ^ gfMult(a3, 9);
    const std::uint8_t b1 = gfMult(a0, 9) ^ gfMult(a1, 14) ^ gfMult(a2, 11) ^ gfMult(a3, 13);
    const std::uint8_t b2 = gfMult(a0, 13) ^ gfMult(a1, 9) ^ gfMult(a2, 14) ^ gfMult(a3, 11);
    const std::uint8_t b3 = gfMult(a0, 11) ^ gfMult(a1, 13) ^ gfMult(a2, 9) ^ gfMult(a3, 14);
    column[0] = b0;
    column[1] = b1;
    column[2] = b2;
    column[3] = b3;
  }
}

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
const std::array<Word, 44>& roundKey() {
  return aes::roundKey;
}
const std::array<std::uint8_t, 176>& roundKeyBytes() {
  return aes::roundKeyBytes;
}
}  // namespace internal

}  // namespace kwem::aes
