#pragma once
// The vector forms of AES-128 decryption, each in a file of its own compiled
// for its instruction set (aes_ssse3.cpp, aes_avx2.cpp: the same rounds of
// aes_rounds.h, the AVX2 one with the VEX encodings); aes.cpp picks the one
// the processor runs. `keys` are the 176 round key bytes, `mixed` the same
// with rounds 1 to 9 passed through iMixColumns.
#include <cstddef>
#include <cstdint>

namespace kwem::aes::vector {

// Decrypts the 16 bytes at `block` in place.
void decryptBlockSsse3(const std::uint8_t* keys, const std::uint8_t* mixed, std::uint8_t* block);

// CBC over the whole groups of blocks at `data`, in place: block n becomes
// its decryption xor C(n-1), C(-1) being the 16 bytes at `chain`, which then
// holds the last ciphertext block done and `last_plain` the last plaintext
// block. The caller takes the blocks after the last whole group. Returns how
// many blocks were decrypted.
std::size_t cbcGroupsSsse3(const std::uint8_t* keys, const std::uint8_t* mixed, std::uint8_t* data,
                           std::size_t blocks, std::uint8_t* chain, std::uint8_t* last_plain);
std::size_t cbcGroupsAvx2(const std::uint8_t* keys, const std::uint8_t* mixed, std::uint8_t* data,
                          std::size_t blocks, std::uint8_t* chain, std::uint8_t* last_plain);
// The same by the lookups of AVX-512 VBMI (aes_vbmi.cpp).
std::size_t cbcGroupsVbmi(const std::uint8_t* keys, const std::uint8_t* mixed, std::uint8_t* data,
                          std::size_t blocks, std::uint8_t* chain, std::uint8_t* last_plain);

}  // namespace kwem::aes::vector
