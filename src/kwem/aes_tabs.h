#pragma once
// Constant tables of the AES-128 decryption: round constants, the S-box and
// its inverse, and products in GF(2^8).
#include <array>
#include <cstdint>

#include "kwem/uint32.h"

namespace kwem::aes_tabs {

void init();

// Rcon: entry j holds x^j in its top byte (hi = x^j * 256, lo = 0).
extern const std::array<uint32::uint32_t, 10> rcon;
extern const std::array<std::uint8_t, 256> sbox;
extern const std::array<std::uint8_t, 256> isbox;
// 256 rows of 16: entry 16*a + b is a*b in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1.
extern const std::array<std::uint8_t, 4096> gfMultTab;

}  // namespace kwem::aes_tabs
