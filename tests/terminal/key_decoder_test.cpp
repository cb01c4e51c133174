#include "front/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include "keymap/cp437.h"
#include "keymap/german.h"
#include "keymap/utf8.h"

namespace front::terminal {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes codes(const KeyDecoder::Decoded& decoded) {
  return {decoded.scan_codes.begin(), decoded.scan_codes.end()};
}

Bytes decode(std::string_view input, KeyDecoder::Mode mode = KeyDecoder::Mode::Legacy) {
  KeyDecoder decoder;
  decoder.set_mode(mode);
  Bytes out = codes(decoder.feed(input));
  Bytes rest = codes(decoder.flush());
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

struct Case {
  const char* input;
  Bytes expected;
};

TEST(KeyDecoderLegacy, TypedCharactersBecomeTheGermanLayoutsKeys) {
  const Case cases[] = {
      {"z", {0x15, 0x95}},
      {"y", {0x2C, 0xAC}},
      {"Z", {0x2A, 0x15, 0x95, 0xAA}},
      {"?", {0x2A, 0x0C, 0x8C, 0xAA}},
      {"@", {0x38, 0x10, 0x90, 0xB8}},  // Alt with Q in the program's tables
      {"\xc3\xbc", {0x1A, 0x9A}},       // ü, as UTF-8
      {"\xc3\x9f", {0x0C, 0x8C}},       // ß
      {"\xe2\x82\xac", {}},             // € is not in code page 437
      {"\r", {0x1C, 0x9C}},
      {"\n", {0x1C, 0x9C}},
      {"\x7f", {0x0E, 0x8E}},
      {"\b", {0x1D, 0x23, 0xA3, 0x9D}},  // Ctrl+H, where Backspace sends 0x7F
      {"\t", {0x0F, 0x8F}},
      {"\x1b", {0x01, 0x81}},  // a lone Esc, once nothing follows
      {"\x1b"
       "a",
       {0x38, 0x1E, 0x9E, 0xB8}},          // Meta sends Esc first: Alt+A
      {"\x01", {0x1D, 0x1E, 0x9E, 0x9D}},  // Ctrl+A
      {"\x19", {0x1D, 0x2C, 0xAC, 0x9D}},  // Ctrl+Y: the German Y key
      {"\x1b[A", {0xE0, 0x48, 0xE0, 0xC8}},
      {"\x1bOB", {0xE0, 0x50, 0xE0, 0xD0}},
      {"\x1b[1;2D", {0x2A, 0xE0, 0x4B, 0xE0, 0xCB, 0xAA}},  // Shift+Left
      {"\x1b[3~", {0xE0, 0x53, 0xE0, 0xD3}},
      {"\x1b[15~", {0x3F, 0xBF}},
      {"\x1bOP", {0x3B, 0xBB}},
      {"\x1b[?1;2c", {}},                                  // a device attributes reply
      {"\x1bP1+r524742=382f382f38\x1b\\x", {0x2D, 0xAD}},  // a late capability reply
      {"\x1bP", {0x38, 0x2A, 0x19, 0x99, 0xAA, 0xB8}},     // Alt+Shift+P, not a reply
      {"ab", {0x1E, 0x9E, 0x30, 0xB0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode(c.input), c.expected) << testing::PrintToString(std::string(c.input));
  }
}

TEST(KeyDecoderLegacy, TypesWhatTheKeyScriptsLayoutTypes) {
  for (int byte = 0x20; byte < 0x100; ++byte) {
    if (byte == 0x7F) continue;  // Delete arrives as Backspace
    std::string utf8;
    keymap::append_utf8(utf8, keymap::cp437_to_unicode(uint8_t(byte)));
    EXPECT_EQ(decode(utf8), keymap::german_scan_codes(uint8_t(byte))) << "byte " << byte;
  }
}

TEST(KeyDecoderLegacy, SequencesSplitAcrossReadsAreJoined) {
  KeyDecoder decoder;
  EXPECT_TRUE(decoder.feed("\x1b").scan_codes.empty());
  EXPECT_TRUE(decoder.feed("[").scan_codes.empty());
  EXPECT_EQ(codes(decoder.feed("Ax")), (Bytes{0xE0, 0x48, 0xE0, 0xC8, 0x2D, 0xAD}));
  EXPECT_TRUE(decoder.feed("\xc3").scan_codes.empty());
  EXPECT_EQ(codes(decoder.feed("\xb6")), (Bytes{0x27, 0xA7}));  // ö
  EXPECT_FALSE(decoder.has_pending());
}

TEST(KeyDecoder, CtrlCInterruptsAndCtrlZSuspendsInsteadOfTyping) {
  struct Case {
    KeyDecoder::Mode mode;
    const char* press;
    const char* release;  // or the same key without Ctrl
    bool KeyDecoder::Decoded::*flag;
    Bytes codes;  // after the keys before it
  };
  const Bytes all_modifiers_released = {0xAA, 0xB6, 0x9D, 0xB8};
  const Case cases[] = {
      {KeyDecoder::Mode::Legacy, "a\x03", "c", &KeyDecoder::Decoded::interrupt, {0x1E, 0x9E}},
      {KeyDecoder::Mode::Kitty, "\x1b[99;5u", "\x1b[99;5:3u", &KeyDecoder::Decoded::interrupt, {}},
      {KeyDecoder::Mode::Legacy, "a\x1a", "z", &KeyDecoder::Decoded::suspend, {0x1E, 0x9E}},
      {KeyDecoder::Mode::Kitty, "\x1b[122;5u", "\x1b[122;5:3u", &KeyDecoder::Decoded::suspend,
       all_modifiers_released},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.press)));
    KeyDecoder decoder;
    decoder.set_mode(c.mode);
    auto pressed = decoder.feed(c.press);
    EXPECT_TRUE(pressed.*c.flag);
    EXPECT_FALSE(pressed.interrupt && pressed.suspend);
    EXPECT_EQ(codes(pressed), c.codes);
    auto released = decoder.feed(c.release);
    EXPECT_FALSE(released.interrupt || released.suspend);
  }
}

// Numbers of any length in a sequence: no overflow (the sanitizers abort
// on one), no key for a number that names none, and what follows still
// decodes.
TEST(KeyDecoder, LongNumbersInSequencesAreBounded) {
  const std::string huge = "99999999999999999999";
  const struct {
    std::string input;
    bool names_a_key;
  } cases[] = {
      {"\x1b[99999999999u", false},    {"\x1b[" + huge + "u", false},
      {"\x1b[" + huge + "~", false},   {"\x1b[97:" + huge + "u", true},
      {"\x1b[" + huge + ";1u", false}, {"\x1b[?" + huge + "u", false},
      {"\x1b[1;" + huge + "A", true},  {"\x1b[97;1:" + huge + "u", true},
  };
  const Bytes a = {0x1E, 0x9E};
  for (KeyDecoder::Mode mode : {KeyDecoder::Mode::Legacy, KeyDecoder::Mode::Kitty}) {
    for (const auto& c : cases) {
      const Bytes out = decode(c.input + "a", mode);
      ASSERT_GE(out.size(), 2u) << c.input;
      EXPECT_EQ(Bytes(out.end() - 2, out.end()), a) << c.input;
      if (!c.names_a_key) {
        EXPECT_EQ(out, a) << c.input;
      }
    }
  }
}

// A sequence too long to be one types nothing, whole or cut into reads of
// any length, and the key after it is typed.
TEST(KeyDecoder, AnOverlongSequenceIsDroppedWholeHoweverItIsCut) {
  std::string repeated;
  for (int i = 0; i < 40; ++i) repeated += "1;";
  const std::string overlong[] = {
      "\x1b[" + repeated + "2A",
      "\x1b[" + std::string(64, '1') + "u",  // just past the bound
      "\x1bP1+r" + std::string(600, '5') + "\x1b\\",
      "\x1bP1+r" + std::string(505, '5') + "\x1b\\",
  };
  const Bytes a = {0x1E, 0x9E};
  for (KeyDecoder::Mode mode : {KeyDecoder::Mode::Legacy, KeyDecoder::Mode::Kitty}) {
    for (const std::string& sequence : overlong) {
      const std::string input = sequence + "a";
      for (size_t piece = 1; piece <= input.size(); piece += piece < 16 ? 1 : 61) {
        SCOPED_TRACE(testing::Message() << sequence.size() << " bytes, reads of " << piece);
        KeyDecoder decoder;
        decoder.set_mode(mode);
        Bytes out;
        for (size_t at = 0; at < input.size(); at += piece) {
          Bytes got = codes(decoder.feed(input.substr(at, piece)));
          out.insert(out.end(), got.begin(), got.end());
        }
        EXPECT_EQ(out, a);
      }
    }
  }
}

TEST(KeyDecoderLegacy, CtrlHDeletesOnlyWhereItIsTheTerminalsBackspace) {
  KeyDecoder decoder;
  decoder.set_erase_byte(0x08);
  EXPECT_EQ(codes(decoder.feed("\b")), (Bytes{0x0E, 0x8E}));
  EXPECT_EQ(codes(decoder.feed("\x7f")), (Bytes{0x0E, 0x8E}));
}

TEST(KeyDecoderKitty, ReportsBecomeRealMakeAndBreakCodes) {
  const Case cases[] = {
      {"\x1b[97u", {0x1E}},       // a pressed
      {"\x1b[97;1:2u", {0x1E}},   // repeat: another make
      {"\x1b[97;1:3u", {0x9E}},   // released
      {"\x1b[57441;2u", {0x2A}},  // left Shift pressed (Shift now set)
      {"\x1b[57441;1:3u", {0xAA}},
      {"\x1b[97:65;2u", {0x1E}},   // Shift+a: the shifted key does not matter
      {"\x1b[122::121u", {0x15}},  // z on a German host is the US y key
      {"\x1b[252::91u", {0x1A}},   // ü is the US [ key
      {"\x1b[252u", {0x1A}},       // no base key: the German layout's ü
      {"\x1b[13u", {0x1C}},
      {"\x1b[13;1:3u", {0x9C}},
      {"\x1b[57414u", {0xE0, 0x1C}},      // keypad Enter
      {"\x1b[57449;3:3u", {0xE0, 0xB8}},  // right Alt released
      {"\x1b[1;1:3A", {0xE0, 0xC8}},      // Up released
      {"\x1b[3;1:1~", {0xE0, 0x53}},      // Delete pressed
      {"\x1b[?15u", {}},                  // the flags reply
      {"\x1b[57999u", {}},                // an unknown key
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode(c.input, KeyDecoder::Mode::Kitty), c.expected)
        << testing::PrintToString(std::string(c.input));
  }
}

}  // namespace
}  // namespace front::terminal
