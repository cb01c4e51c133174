#include "keymap/utf8.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>
#include <string_view>

#include "keymap/german.h"

namespace {

// glibc's iconv as the reference encoder.
std::string iconv_utf8(char32_t c) {
  iconv_t cd = iconv_open("UTF-8", "UTF-32LE");
  char in[4] = {char(c & 0xFF), char((c >> 8) & 0xFF), char((c >> 16) & 0xFF), char(c >> 24)};
  char out[8];
  char* in_at = in;
  char* out_at = out;
  size_t in_left = sizeof in, out_left = sizeof out;
  const size_t done = iconv(cd, &in_at, &in_left, &out_at, &out_left);
  iconv_close(cd);
  return done == size_t(-1) ? std::string() : std::string(out, size_t(out_at - out));
}

TEST(Utf8, EncodesAsIconvAndDecodesBackAcrossEveryLength) {
  // Both ends of each sequence length and of the gap around the surrogates.
  for (char32_t c : {0x00, 0x41, 0x7F, 0x80, 0xE4, 0x7FF, 0x800, 0x2554, 0xD7FF, 0xE000, 0xFFFD,
                     0xFFFF, 0x10000, 0x1F600, 0x10FFFF}) {
    std::string text = "<";
    keymap::append_utf8(text, c);
    EXPECT_EQ(text.substr(1), iconv_utf8(c)) << std::hex << "U+" << uint32_t(c);
    size_t at = 1;
    EXPECT_EQ(keymap::decode_utf8(text, at), c) << std::hex << "U+" << uint32_t(c);
    EXPECT_EQ(at, text.size());
  }
}

TEST(Utf8, RejectsMalformedOverlongAndSurrogateSequences) {
  for (std::string_view bad : {
           "\x80",              // continuation byte without a lead
           "\xFF",              // no sequence starts with 0xF8 and above
           "\xC3",              // cut off
           "\xE2\x95",          // cut off
           "\xC3\x41",          // second byte no continuation
           "\xF0\x9F\x98\x41",  // last byte no continuation
           "\xC0\x80",          // overlong U+0000
           "\xC1\xBF",          // overlong U+007F
           "\xE0\x9F\xBF",      // overlong U+07FF
           "\xF0\x8F\xBF\xBF",  // overlong U+FFFF
           "\xED\xA0\x80",      // U+D800
           "\xED\xBF\xBF",      // U+DFFF
           "\xF4\x90\x80\x80",  // U+110000
       }) {
    size_t at = 0;
    EXPECT_EQ(keymap::decode_utf8(bad, at), std::nullopt) << testing::PrintToString(bad);
  }
}

TEST(Utf8, SequenceLengthFromLeadByte) {
  for (auto [lead, length] : {std::pair{0x00, 1},
                              {0x7F, 1},
                              {0x80, 0},
                              {0xBF, 0},
                              {0xC2, 2},
                              {0xDF, 2},
                              {0xE0, 3},
                              {0xEF, 3},
                              {0xF0, 4},
                              {0xF7, 4},
                              {0xF8, 0}}) {
    EXPECT_EQ(keymap::utf8_sequence_length(uint8_t(lead)), size_t(length)) << lead;
  }
}

TEST(TypeableByte, CodePage437BytesOnTheGermanKeysOnly) {
  struct Case {
    char32_t code_point;
    std::optional<uint8_t> byte;
  };
  for (auto [code_point, byte] : {
           Case{U'a', 0x61},
           {U'@', 0x40},       // Alt+Q
           {U'\u00E4', 0x84},  // a with diaeresis, its own key
           {U'\u2554', 0xC9},  // box corner, Alt on the keypad
           {U'\u00E9', {}},    // in code page 437, on no key
           {U'\u20AC', {}},    // not in code page 437
           {U'\0', {}},
       }) {
    EXPECT_EQ(keymap::typeable_byte(code_point), byte) << std::hex << uint32_t(code_point);
  }
}

}  // namespace
