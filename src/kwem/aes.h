#pragma once
// AES-128 decryption of single 16-byte blocks in the module buffer `state`,
// under a key expanded once by keyExpansion. Block chaining is the caller's.
//
// Use: fill an aes_key, keyExpansion(key); per block copy the ciphertext into
// state, aesDecrypt(), read the plaintext from state; clearKeys() at the end.
#include <array>
#include <cstddef>
#include <cstdint>

#include "kwem/uint32.h"

namespace kwem::aes {

// The key words w[0..3]; key byte 4i is the high byte of word i's hi, key byte
// 4i+3 the low byte of its lo.
using aes_key = std::array<uint32::uint32_t, 4>;

// The block being decrypted; byte r + 4c is row r, column c of the cipher state.
extern std::array<std::uint8_t, 16> state;

// Zeroes the key schedule and state.
void init();
// Replaces the whole key schedule with the expansion of key.
void keyExpansion(aes_key key);
// Decrypts state in place under the current key schedule.
void aesDecrypt();
// Wipes the key schedule; state is left as it is.
void clearKeys();

// Decrypts `blocks` 16-byte blocks at `data` in place in cipher block chaining
// mode, several blocks at a time: block n becomes aesDecrypt(C(n)) xor C(n-1),
// where C(-1) is the 16 bytes at `chain`. On return `chain` holds the last
// ciphertext block and state the last plaintext block, as after feeding the
// blocks one by one through state and aesDecrypt. Nothing happens for 0 blocks.
void aesDecryptCbc(std::uint8_t* data, std::size_t blocks, std::uint8_t* chain);

namespace internal {
// The key schedule, read-only: w[0..43], and the same as 176 bytes with each
// word most significant byte first (round key r at bytes 16r..16r+15).
const std::array<uint32::uint32_t, 44>& roundKey();
const std::array<std::uint8_t, 176>& roundKeyBytes();
// The ways aesDecrypt and aesDecryptCbc run: portable, or the vector rounds
// in SSSE3 or (groups in aesDecryptCbc only) AVX2 encodings or AVX-512 VBMI
// lookups. The widest the processor has is the default.
enum class Path { portable, ssse3, avx2, vbmi };
inline constexpr Path kPaths[] = {Path::portable, Path::ssse3, Path::avx2, Path::vbmi};
const char* name(Path path);
// Takes `path` when the build and processor run it; false (and nothing
// changed) where they do not.
bool usePath(Path path);
void useFastestPath();
}  // namespace internal

}  // namespace kwem::aes
