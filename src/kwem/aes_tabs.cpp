#include "kwem/aes_tabs.h"

// The tables are computed by the compiler from their definitions; they end up
// as initialised read-only data.
namespace kwem::aes_tabs {

namespace {

// a*x, reduced by x^8 + x^4 + x^3 + x + 1.
constexpr std::uint8_t xtime(std::uint8_t a) {
  return std::uint8_t((a << 1) ^ ((a & 0x80) ? 0x1B : 0));
}

constexpr std::uint8_t multiply(std::uint8_t a, std::uint8_t b) {
  std::uint8_t product = 0;
  for (; b != 0; b >>= 1, a = xtime(a)) {
    if (b & 1) product ^= a;
  }
  return product;
}

// The multiplicative inverse a^254, by square and multiply; 0 maps to 0.
constexpr std::uint8_t inverse(std::uint8_t a) {
  std::uint8_t result = 1;
  for (int exponent = 254; exponent != 0; exponent >>= 1, a = multiply(a, a)) {
    if (exponent & 1) result = multiply(result, a);
  }
  return result;
}

constexpr std::uint8_t rotate_left(std::uint8_t b, int n) {
  return std::uint8_t((b << n) | (b >> (8 - n)));
}

constexpr std::array<std::uint8_t, 256> make_sbox() {
  std::array<std::uint8_t, 256> box{};
  for (int a = 0; a < 256; ++a) {
    const std::uint8_t b = inverse(std::uint8_t(a));
    box[a] = std::uint8_t(b ^ rotate_left(b, 1) ^ rotate_left(b, 2) ^ rotate_left(b, 3) ^
                          rotate_left(b, 4) ^ 0x63);
  }
  return box;
}

constexpr std::array<std::uint8_t, 256> invert(const std::array<std::uint8_t, 256>& box) {
  std::array<std::uint8_t, 256> inverted{};
  for (int a = 0; a < 256; ++a) inverted[box[a]] = std::uint8_t(a);
  return inverted;
}

constexpr std::array<std::uint8_t, 4096> make_gf_mult_tab() {
  std::array<std::uint8_t, 4096> table{};
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 16; ++b) table[16 * a + b] = multiply(std::uint8_t(a), std::uint8_t(b));
  }
  return table;
}

constexpr std::array<uint32::uint32_t, 10> make_rcon() {
  std::array<uint32::uint32_t, 10> words{};
  std::uint8_t power = 1;
  for (auto& word : words) {
    word = {std::uint16_t(power << 8), 0};
    power = xtime(power);
  }
  return words;
}

}  // namespace

void init() {}

constexpr std::array<uint32::uint32_t, 10> rcon = make_rcon();
constexpr std::array<std::uint8_t, 256> sbox = make_sbox();
constexpr std::array<std::uint8_t, 256> isbox = invert(sbox);
// Rows on 16-byte boundaries, so a whole row never straddles two cache lines.
alignas(64) constexpr std::array<std::uint8_t, 4096> gfMultTab = make_gf_mult_tab();

}  // namespace kwem::aes_tabs
