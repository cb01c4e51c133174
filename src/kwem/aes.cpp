/*
 * Decrypts AES-128 blocks, singly or as a CBC chain, on the fastest code path the processor
 * supports. keyExpansion must run first: it fills the round-key tables that both decrypt functions
 * read, and clearKeys wipes them again. The block being worked on lives in the shared array state,
 * so a single-block caller puts ciphertext there, calls aesDecrypt and reads the result from the
 * same place. The CBC function uses that array too, so it does not preserve a block left there.
 */
#include "kwem/aes.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__)
#define KWEM_AES_SSSE3 1
#endif

#include "kwem/aes_tabs.h"
#include "kwem/aes_vector.h"
#include "kwem/xtypes.h"

namespace kwem::aes {

using aes_tabs::gfMultTab;
using aes_tabs::isbox;
using aes_tabs::rcon;
using aes_tabs::sbox;
using uint32::UInt32_xor;
using Word = uint32::uint32_t;

// Byte r of column c is at index 4 * c + r, the order in which the block's bytes arrive.
std::array<std::uint8_t, 16> state;

namespace {

constexpr std::size_t kBlock = 16;

// Eleven round keys of four words each; roundKeyBytes holds the same schedule as bytes, 16 per
// round.
std::array<Word, 44> roundKey;
std::array<std::uint8_t, 176> roundKeyBytes;
// Round keys 1 to 9 through iMixColumns, for the vector rounds (aes_rounds.h).
std::array<std::uint8_t, 176> mixedRoundKeyBytes;

// A row of gfMultTab: the products a*0 .. a*15.
using GfRow = const std::uint8_t*;
inline GfRow gfRow(std::uint8_t a) { return gfMultTab.data() + 16 * std::size_t{a}; }
// a*b for b < 16, read from a's row.
inline std::uint8_t gfMult(GfRow a, std::uint8_t b) { return a[b]; }

// r := value rotated left by 8 bits.
inline void rotWord(Word value, Word& r) {
  // The value is passed by copy, so r may be the same word, as in keyExpansion. 0x0102 0x0304
  // becomes 0x0203 0x0401.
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
// On a big-endian host the memcpy in loadColumn would put byte 0 in the top bits, and row() would
// return the wrong rows.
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
  // All four columns are read before the first store, because each result mixes bytes from all of
  // them. Column numbers wrap modulo 4: row 1 of column 0 comes from column 3.
  const Column c0 = loadColumn(&state[0]), c1 = loadColumn(&state[4]);
  const Column c2 = loadColumn(&state[8]), c3 = loadColumn(&state[12]);
  storeColumn(&state[0], (c0 & r0) | (c3 & r1) | (c2 & r2) | (c1 & r3));
  storeColumn(&state[4], (c1 & r0) | (c0 & r1) | (c3 & r2) | (c2 & r3));
  storeColumn(&state[8], (c2 & r0) | (c1 & r1) | (c0 & r2) | (c3 & r3));
  storeColumn(&state[12], (c3 & r0) | (c2 & r1) | (c1 & r2) | (c0 & r3));
}

inline Column mixColumn(Column a) {
  const GfRow a0 = gfRow(row(a, 0)), a1 = gfRow(row(a, 1));
  const GfRow a2 = gfRow(row(a, 2)), a3 = gfRow(row(a, 3));
  // Products are summed with XOR, and the factors 14, 11, 13, 9 move one place right per row.
  // Since 14 ^ 11 ^ 13 ^ 9 is 1, a column of four equal bytes comes out unchanged.
  return column(gfMult(a0, 14) ^ gfMult(a1, 11) ^ gfMult(a2, 13) ^ gfMult(a3, 9),
                gfMult(a0, 9) ^ gfMult(a1, 14) ^ gfMult(a2, 11) ^ gfMult(a3, 13),
                gfMult(a0, 13) ^ gfMult(a1, 9) ^ gfMult(a2, 14) ^ gfMult(a3, 11),
                gfMult(a0, 11) ^ gfMult(a1, 13) ^ gfMult(a2, 9) ^ gfMult(a3, 14));
}

inline void iMixColumns() {
  for (int c = 0; c < 4; ++c) storeColumn(&state[4 * c], mixColumn(loadColumn(&state[4 * c])));
}

void mixRoundKeys() {
  // Offsets 16 to 159 are round keys 1 to 9; the first and last keys are never mixed. Mixing
  // distributes over XOR, so adding a mixed key after iMixColumns equals adding the plain key
  // before it.
  for (std::size_t at = 16; at < 160; at += 4) {
    storeColumn(&mixedRoundKeyBytes[at], mixColumn(loadColumn(&roundKeyBytes[at])));
  }
}

using internal::Path;

bool runs(Path path) {
#if KWEM_AES_SSSE3
  // Needed before the feature queries because path is initialised during static initialisation,
  // possibly before the runtime has filled in the processor data.
  __builtin_cpu_init();
  if (path == Path::ssse3) return __builtin_cpu_supports("ssse3");
  if (path == Path::avx2) return __builtin_cpu_supports("avx2");
  if (path == Path::vbmi) {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi");
  }
#endif
  return path == Path::portable;
}
Path fastestPath() {
  // Tried from the widest vectors down, so the first supported path wins.
  if (runs(Path::vbmi)) return Path::vbmi;
  if (runs(Path::avx2)) return Path::avx2;
  return runs(Path::ssse3) ? Path::ssse3 : Path::portable;
}
Path path = fastestPath();

}  // namespace

void init() {
  // Clears the key schedule as well, so keyExpansion has to come after this call.
  state = {};
  roundKey = {};
  roundKeyBytes = {};
  mixedRoundKeyBytes = {};
}

void keyExpansion(aes_key key) {
  for (int i = 0; i < 4; ++i) roundKey[i] = key[i];
  for (int i = 4; i < 44; ++i) {
    Word temp = roundKey[i - 1];
    if (i % 4 == 0) {
      rotWord(temp, temp);
      subWord(temp, temp);
      // The round constants start at index 0: word 4 takes rcon[0] and word 40 takes rcon[9].
      UInt32_xor(temp, rcon[i / 4 - 1]);
    }
    roundKey[i] = roundKey[i - 4];
    UInt32_xor(roundKey[i], temp);
  }
  for (int i = 0; i < 44; ++i) {
    // High byte first, so that the key bytes line up with those of state: 0x0123 0x4567 is stored
    // as 01 23 45 67.
    roundKeyBytes[4 * i] = std::uint8_t(roundKey[i].hi >> 8);
    roundKeyBytes[4 * i + 1] = std::uint8_t(roundKey[i].hi & 0xFF);
    roundKeyBytes[4 * i + 2] = std::uint8_t(roundKey[i].lo >> 8);
    roundKeyBytes[4 * i + 3] = std::uint8_t(roundKey[i].lo & 0xFF);
  }
  // Has to come last, since it reads the finished roundKeyBytes.
  mixRoundKeys();
}

void aesDecrypt() {
#if KWEM_AES_SSSE3
  // Single blocks take the SSSE3 code on the wider paths too.
  if (path != Path::portable) {
    return vector::decryptBlockSsse3(roundKeyBytes.data(), mixedRoundKeyBytes.data(),
                                     state.data());
  }
#endif
  // Undoes encryption from the last round back. Round 10 had no column mixing, so iMixColumns
  // first appears in the loop. There the plain round key must be added before the mixing; swapping
  // the two would require the mixed keys.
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

// Decrypts in place. On entry chain holds the initialisation vector or the ciphertext block before
// data; the loop leaves the last ciphertext block there, so a long message can be decrypted over
// several calls.
void aesDecryptCbc(std::uint8_t* data, std::size_t blocks, std::uint8_t* chain) {
  std::size_t done = 0;
#if KWEM_AES_SSSE3
  if (path == Path::vbmi) {
    done = vector::cbcGroupsVbmi(roundKeyBytes.data(), mixedRoundKeyBytes.data(), data, blocks,
                                 chain, state.data());
  } else if (path == Path::avx2) {
    done = vector::cbcGroupsAvx2(roundKeyBytes.data(), mixedRoundKeyBytes.data(), data, blocks,
                                 chain, state.data());
  } else if (path == Path::ssse3) {
    done = vector::cbcGroupsSsse3(roundKeyBytes.data(), mixedRoundKeyBytes.data(), data, blocks,
                                  chain, state.data());
  }
#endif
  // Handles the blocks the vector code left over, or all of them on the portable path. It relies
  // on chain already holding the ciphertext of block done - 1.
  for (; done < blocks; ++done) {
    std::uint8_t* block = data + kBlock * done;
    std::uint8_t ciphertext[kBlock];
    // The plaintext overwrites this block below, but its ciphertext is still needed as the next
    // chain value.
    std::memcpy(ciphertext, block, kBlock);
    std::memcpy(state.data(), block, kBlock);
    aesDecrypt();
    for (std::size_t i = 0; i < kBlock; ++i) state[i] ^= chain[i];
    std::memcpy(block, state.data(), kBlock);
    std::memcpy(chain, ciphertext, kBlock);
  }
}

// Another keyExpansion is needed before decrypting again.
void clearKeys() {
  xtypes::secure_wipe(roundKeyBytes);
  xtypes::secure_wipe(mixedRoundKeyBytes);
  xtypes::secure_wipe(roundKey);
}

namespace internal {
// These accessors return references to the live tables, so their contents change with the next
// keyExpansion or clearKeys.
const std::array<Word, 44>& roundKey() { return aes::roundKey; }
const std::array<std::uint8_t, 176>& roundKeyBytes() { return aes::roundKeyBytes; }
const char* name(Path path) {
  switch (path) {
    case Path::ssse3:
      return "SSSE3";
    case Path::avx2:
      return "AVX2";
    case Path::vbmi:
      return "AVX-512 VBMI";
    default:
      return "portable";
  }
}
void useFastestPath() { path = fastestPath(); }
// Returns false and keeps the current path when the processor cannot run the wanted one.
bool usePath(Path wanted) {
  if (!runs(wanted)) return false;
  path = wanted;
  return true;
}
}  // namespace internal

}  // namespace kwem::aes
