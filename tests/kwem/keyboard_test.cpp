/*
 * Feeds raw scan codes to the keyboard driver's Input and checks the line that collects in
 * InputBuffer and the pressed keys in KeyState. Both are shared between tests, so each case starts
 * with kwem::keyboard::init. A table of cases covers modifiers, repeats, editing and the E0
 * prefix; the last test compares the driver's tables with the host's German layout in both
 * directions.
 */
#include "kwem/keyboard.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "keymap/german.h"

namespace {

using kwem::keyboard::Input;
using kwem::keyboard::InputBuffer;
using kwem::keyboard::KeyState;

std::string typed() { return std::string(InputBuffer.view()); }

void feed(const std::vector<uint8_t>& bytes) {
  for (uint8_t b : bytes) Input(b);
}

// In bytes, a key press is its scan code and the release is the same code plus 0x80: 0x1E presses
// the a key, 0x9E lets it go. Modifiers never released stay held to the end of the case.
struct InputCase {
  const char* what;
  std::vector<uint8_t> bytes;
  std::string expected;
  // googletest finds this by argument-dependent lookup and prints the description instead of the
  // raw bytes of the struct.
  friend void PrintTo(const InputCase& c, std::ostream* os) { *os << c.what; }
};

class InputTest : public ::testing::TestWithParam<InputCase> {
 protected:
  void SetUp() override { kwem::keyboard::init(); }
};

TEST_P(InputTest, GivesTheLineOfTheTables) {
  feed(GetParam().bytes);
  EXPECT_EQ(typed(), GetParam().expected) << GetParam().what;
}

// Test names may hold only letters, digits and underscores, so the cases are named by index and
// the readable text stays in what. Expected strings are code page 437 bytes: \xE1 is the sharp s.
INSTANTIATE_TEST_SUITE_P(
    Cases, InputTest,
    ::testing::Values(
        InputCase{"plain letters and digits", {0x15, 0x95, 0x02, 0x82, 0x0C, 0x8C}, "z1\xE1"},
        InputCase{"typematic repeats ignored until the break",
                  {0x1E, 0x1E, 0x1E, 0x9E, 0x1E, 0x9E},
                  "aa"},
        InputCase{"left and right Shift", {0x2A, 0x1E, 0x9E, 0xAA, 0x36, 0x30, 0xB0, 0xB6}, "AB"},
        InputCase{"a modifier's release ends its effect", {0x2A, 0x1E, 0x9E, 0xAA, 0x1E}, "Aa"},
        InputCase{"Shift beats Alt beats Ctrl", {0x2A, 0x38, 0x1D, 0x02}, "!"},
        InputCase{"Alt beats Ctrl", {0x38, 0x1D, 0x02}, "\x01"},
        InputCase{"Ctrl alone", {0x1D, 0x03}, "\x1F"},
        InputCase{"Alt table", {0x38, 0x10, 0x90, 0x0C, 0x8C, 0x32}, "@\\\xE6"},
        InputCase{"Ctrl without an entry adds nothing", {0x1D, 0x1E, 0x9E}, ""},
        InputCase{
            "Backspace removes one character per press", {0x1E, 0x9E, 0x30, 0xB0, 0x0E, 0x8E}, "a"},
        InputCase{"Backspace on an empty line does nothing", {0x0E, 0x8E, 0x0E, 0x8E, 0x1E}, "a"},
        InputCase{"Backspace with Shift, Alt or Ctrl does nothing",
                  {0x1E, 0x9E, 0x2A, 0x0E, 0x8E, 0xAA, 0x38, 0x0E, 0x8E, 0xB8, 0x1D, 0x0E},
                  "a"},
        InputCase{"Caps Lock has no effect", {0x3A, 0xBA, 0x1E, 0x9E}, "a"},
        InputCase{"Num Lock has no effect on the keypad",
                  {0x45, 0xC5, 0x47, 0xC7, 0x53, 0xD3, 0x37, 0xB7},
                  "7,*"},
        InputCase{
            "keypad with Alt draws frames", {0x38, 0x47, 0xC7, 0x48, 0xC8, 0x49}, "\xC9\xCD\xBB"},
        InputCase{
            "right Alt (E0 38) acts as Alt", {0xE0, 0x38, 0x10, 0x90, 0xE0, 0xB8, 0x10}, "@q"},
        InputCase{"right Ctrl (E0 1D) acts as Ctrl", {0xE0, 0x1D, 0x02}, "\x11"},
        InputCase{"space in all four tables",
                  {0x39, 0xB9, 0x2A, 0x39, 0xB9, 0xAA, 0x38, 0x39, 0xB9, 0xB8, 0x1D, 0x39},
                  " \xB1\xDB\xFF"},
        InputCase{"less-than key", {0x56, 0xD6, 0x2A, 0x56, 0xD6, 0xAA, 0x1D, 0x56}, "<>>"},
        InputCase{"Escape, Tab and function keys add nothing", {0x01, 0x81, 0x0F, 0x8F, 0x3B}, ""}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// 0xE0 is 0x60 with the release bit set, so Input takes the prefix for the release of key 0x60.
// Pressing 0x60 first makes that visible, and the Shift held meanwhile must not be touched.
TEST(KeyboardInput, KeyStateFollowsMakeAndBreakAndTheE0PrefixReleasesScanCode60h) {
  kwem::keyboard::init();
  Input(0x60);
  Input(0x2A);
  EXPECT_EQ(KeyState[0x60], 1);
  EXPECT_EQ(KeyState[0x2A], 1);
  Input(0xE0);
  EXPECT_EQ(KeyState[0x60], 0);
  Input(0xAA);
  EXPECT_EQ(KeyState[0x2A], 0);
}

TEST(KeyboardInput, The256thCharacterIsDroppedAndBackspaceStillWorks) {
  kwem::keyboard::init();
  // Each a is released again, since a repeated press without a release would add nothing.
  for (int i = 0; i < 255; ++i) feed({0x1E, 0x9E});
  feed({0x30, 0xB0});
  EXPECT_EQ(typed(), std::string(255, 'a'));
  // The dropped b left no trace: Backspace removes the 255th a, and the next b takes its place.
  feed({0x0E, 0x8E, 0x30, 0xB0});
  EXPECT_EQ(typed(), std::string(254, 'a') + "b");
}

}  // namespace

// The host's German layout (key scripts, terminal typing, the tools' check of
// what can be typed) against the driver's own tables: every byte the host
// claims typeable comes out of Input as itself, and every byte that some key
// and modifier of the tables gives is claimed typeable.
namespace {

TEST(KeyboardLayout, HostLayoutTypesExactlyWhatTheDriverTablesGive) {
  for (int byte = 0; byte < 256; ++byte) {
    // Bytes the host cannot type are passed over here; the second half of the test catches any
    // that the driver could produce.
    if (!keymap::german_keystroke(uint8_t(byte))) continue;
    kwem::keyboard::init();
    feed(keymap::german_scan_codes(uint8_t(byte)));
    EXPECT_EQ(typed(), std::string(1, char(byte))) << "byte " << byte;
    // The host's sequence must also release all it pressed, modifiers included, or the next
    // character would be typed with a key still held.
    for (int scan = 0; scan < 128; ++scan) EXPECT_EQ(KeyState[scan], 0) << "byte " << byte;
  }
  // No modifier, Shift, Alt and Ctrl, one for each of the driver's four tables.
  const std::vector<std::vector<uint8_t>> modifiers = {{}, {0x2A}, {0x38}, {0x1D}};
  for (const auto& held : modifiers) {
    for (int scan = 1; scan < 128; ++scan) {
      kwem::keyboard::init();
      feed(held);
      Input(uint8_t(scan));
      // Modifiers, function keys and keys without an entry in this table add nothing, so there is
      // no byte to compare.
      if (InputBuffer.empty()) continue;
      EXPECT_TRUE(keymap::german_keystroke(InputBuffer[0]))
          << "scan code " << scan << " gives byte " << int(InputBuffer[0]);
    }
  }
}

}  // namespace
