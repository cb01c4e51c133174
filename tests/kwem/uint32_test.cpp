/*
 * Checks 32-bit add, xor and right shift on a word kept as two 16-bit halves, against hand-picked
 * cases and native arithmetic. The arithmetic tests build operands with word(), let the operation
 * change its first argument in place and read the result back through value().
 */
#include "kwem/uint32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

using Word = kwem::uint32::uint32_t;
using kwem::uint32::UInt32_add;
using kwem::uint32::UInt32_shr;
using kwem::uint32::UInt32_xor;

Word word(std::uint32_t value) { return {std::uint16_t(value >> 16), std::uint16_t(value)}; }
std::uint32_t value(Word w) { return std::uint32_t(w.hi) << 16 | w.lo; }

TEST(UInt32, MemoryHoldsHiFirstEachHalfLittleEndian) {
  // Each half is stored low byte first but hi precedes lo, so this is not the layout of a native
  // 32-bit integer.
  const Word w{0x1234, 0x5678};
  std::uint8_t bytes[4];
  std::memcpy(bytes, &w, sizeof bytes);
  EXPECT_EQ(bytes[0], 0x34);
  EXPECT_EQ(bytes[1], 0x12);
  EXPECT_EQ(bytes[2], 0x78);
  EXPECT_EQ(bytes[3], 0x56);
}

TEST(UInt32, AddCarriesAndWraps) {
  struct Case {
    std::uint32_t a, b, sum;
  } cases[] = {
      {0x0000FFFF, 1, 0x00010000},           // carry into the upper half
      {0xFFFFFFFF, 1, 0},                    // wraps silently
      {0x1234FFFF, 0, 0x1234FFFF},           // no false carry when v2.lo is 0
      {0x0001FFFF, 0xFFFF0000, 0x0000FFFF},  // upper half wraps, no carry
      {0x8000FFFF, 0x8000FFFF, 0x0001FFFE},  // a word added to itself
  };
  for (const auto& c : cases) {
    Word a = word(c.a);
    UInt32_add(a, word(c.b));
    EXPECT_EQ(value(a), c.sum) << std::hex << c.a << " + " << c.b;
  }
  // Both arguments are the same object. The lower halves give 0x8001 + 0x8001 = 0x0002 with a
  // carry, the upper ones 0xC001 + 0xC001 + 1 = 0x8003.
  Word self = word(0xC0018001);
  UInt32_add(self, self);
  EXPECT_EQ(value(self), 0x80030002u);
}

TEST(UInt32, ShrCrossesHalvesForEveryCount) {
  struct Case {
    std::uint32_t a;
    std::int16_t b;
    std::uint32_t shifted;
  } cases[] = {
      {0xDEADBEEF, 0, 0xDEADBEEF},
      {0xDEADBEEF, 16, 0x0000DEAD},
      {0xDEADBEEF, 32, 0},
      {0x00040000, 3, 0x00008000},  // bit 2 of hi becomes bit 15 of lo
  };
  for (const auto& c : cases) {
    Word a = word(c.a);
    UInt32_shr(a, c.b);
    EXPECT_EQ(value(a), c.shifted) << "shift by " << c.b;
  }
}

TEST(UInt32, MatchesNativeArithmeticOnRandomWords) {
  std::mt19937 rng(7);
  for (int n = 0; n < 20000; ++n) {
    const std::uint32_t x = rng(), y = rng();
    Word sum = word(x), both = word(x);
    UInt32_add(sum, word(y));
    UInt32_xor(both, word(y));
    ASSERT_EQ(value(sum), x + y);
    ASSERT_EQ(value(both), x ^ y);
    for (std::int16_t b = 0; b <= 32; ++b) {
      Word shifted = word(x);
      UInt32_shr(shifted, b);
      // C++ leaves a shift of a 32-bit value by 32 undefined, so 0 is expected there without
      // shifting natively.
      ASSERT_EQ(value(shifted), b == 32 ? 0 : x >> b) << "shift by " << b;
    }
  }
}

}  // namespace
