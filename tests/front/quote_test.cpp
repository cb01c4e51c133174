/*
 * Holds keymap::quoted to exact output for chosen inputs, where printable UTF-8 passes and control
 * or malformed bytes become \xNN, and then to a general rule checked over all 256 byte values.
 */
#include "keymap/quote.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Quote, WritesWhatATerminalWouldActOnAsHexAndPassesTheRest) {
  // The NUL case passes its length, as a plain literal would end at the NUL. The split literal
  // keeps "31" out of the hex escape before it.
  struct Case {
    std::string text, shown;
  } cases[] = {
      {"flag.png", "flag.png"},
      {"Bilder/Grüße €.png", "Bilder/Grüße €.png"},
      {"\x1b]0;owned\x07.png", "\\x1b]0;owned\\x07.png"},
      {"a\nb\rc\td", "a\\x0ab\\x0dc\\x09d"},
      {"del\x7f", "del\\x7f"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"c1 \xc2\x9b" "31m", "c1 \\xc2\\x9b31m"},          // U+009B, the one-byte CSI
      {"bad \xff\xfe", "bad \\xff\\xfe"},                  // never valid in UTF-8
      {"cut \xe2\x94", "cut \\xe2\\x94"},                  // a sequence cut off
      {"overlong \xc0\xaf", "overlong \\xc0\\xaf"},
      {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
      {"back\\slash", "back\\\\slash"},
  };
  for (const auto& c : cases) EXPECT_EQ(keymap::quoted(c.text), c.shown) << c.shown;
}

TEST(Quote, ResultHoldsNoControlByteWhateverTheInput) {
  std::string every_byte;
  for (int b = 0; b < 256; ++b) every_byte += char(b);
  // Unsigned, because as a signed char a byte from 0x80 up would be negative and fail the lower
  // bound.
  for (unsigned char c : keymap::quoted(every_byte + every_byte)) {
    EXPECT_TRUE(c >= 0x20 && c != 0x7F) << int(c);
  }
}

}  // namespace
