/*
 * Holds the German keystroke lookup against a model of the keyboard driver built from the driver's
 * own four tables. The lookup turns a byte into scan codes, the model turns those codes back into
 * typed bytes, and the two must agree for all 256 values: a byte found in the tables comes back
 * alone, any other is refused. Further tests pin which key is picked when several type the same
 * byte, and the order of press and release codes.
 */
#include "keymap/german.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The keyboard driver's four tables as its documentation lists them: scan
// code, then the byte of the plain, Shift, Alt and Ctrl table ("--": empty).
constexpr const char* kDriverTables[] = {
    "02 31 21 01 11", "03 32 22 02 1F", "04 33 15 03 1E", "05 34 24 04 10", "06 35 25 05 1B",
    "07 36 26 06 19", "08 37 2F 7B 18", "09 38 28 5B 1A", "0A 39 29 5D --", "0B 30 3D 7D --",
    "0C E1 3F 5C --", "0D -- 60 -- --", "10 71 51 40 --", "11 77 57 -- --", "12 65 45 -- --",
    "13 72 52 -- --", "14 74 54 -- --", "15 7A 5A -- --", "16 75 55 -- --", "17 69 49 -- --",
    "18 6F 4F EA --", "19 70 50 E8 --", "1A 81 9A -- --", "1B 2B 2A 7E --", "1E 61 41 E0 --",
    "1F 73 53 E5 --", "20 64 44 -- --", "21 66 46 -- --", "22 67 47 -- --", "23 68 48 -- --",
    "24 6A 4A -- --", "25 6B 4B -- --", "26 6C 4C -- --", "27 94 99 -- --", "28 84 8E -- --",
    "29 5E F8 -- --", "2B 23 27 -- --", "2C 79 59 -- --", "2D 78 58 -- --", "2E 63 43 E2 --",
    "2F 76 56 -- --", "30 62 42 E1 --", "31 6E 4E -- --", "32 6D 4D E6 --", "33 2C 3B -- --",
    "34 2E 3A -- --", "35 2D 5F -- --", "37 2A -- -- --", "39 20 B1 DB FF", "47 37 -- C9 --",
    "48 38 -- CD --", "49 39 -- BB --", "4A 2D -- -- --", "4B 34 -- BA --", "4C 35 -- -- --",
    "4D 36 -- BA --", "4E 2B -- -- --", "4F 31 -- C8 --", "50 32 -- CD --", "51 33 -- BC --",
    "52 30 -- -- --", "53 2C -- -- --", "56 3C 3E 7C 3E", "7F 20 20 20 --",
};

// The driver's line input reduced to what decides the typed byte: key
// state, modifier precedence Shift > Alt > Ctrl, make codes of keys that
// were up.
class DriverModel {
 public:
  // Cells are cut out by position: two digits of scan code, then two-digit cells at offsets 3, 6,
  // 9 and 12. In "02 31 21 01 11" table 1 starts at offset 6, so Shift with key 02 types 0x21, an
  // exclamation mark. The rows must keep this exact spacing.
  DriverModel() {
    for (const char* row : kDriverTables) {
      unsigned scan = 0;
      std::sscanf(row, "%x", &scan);
      for (int table = 0; table < 4; ++table) {
        std::string cell(row + 3 + table * 3, 2);
        if (cell == "--") continue;
        uint8_t c = uint8_t(std::stoul(cell, nullptr, 16));
        tables_[table][scan] = c;
        typeable_[c] = true;
      }
    }
  }

  // Key state lives on in down_ between calls, so a key left pressed by one byte would change what
  // the next byte types.
  std::vector<uint8_t> type(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> typed;
    for (uint8_t b : bytes) {
      uint8_t scan = b & 0x7F;
      if (!(b & 0x80) && !down_[scan]) {
        // The table is chosen before down_ is updated, so a modifier's own press never counts for
        // itself. The modifier codes have no row in the tables, which leaves their entries zero
        // and makes them type nothing.
        int table = down_[0x2A] + down_[0x36] > 0 ? 1 : down_[0x38] ? 2 : down_[0x1D] ? 3 : 0;
        if (uint8_t c = tables_[table][scan]) typed.push_back(c);
      }
      // Bit 7 marks a release: 0x8C lets go of key 0x0C. A repeated press of a held key changes
      // nothing.
      down_[scan] = !(b & 0x80);
    }
    return typed;
  }

  bool any_key_down() const {
    for (bool d : down_) {
      if (d) return true;
    }
    return false;
  }

  bool typeable(uint8_t c) const { return typeable_[c]; }

 private:
  std::array<std::array<uint8_t, 128>, 4> tables_{};
  std::array<bool, 128> down_{};
  std::array<bool, 256> typeable_{};
};

// One model serves all 256 bytes, which makes the check for held keys matter: a missing release
// would spoil the bytes after it.
TEST(German, EveryByteTypesItselfThroughTheDriverTablesOrIsRefused) {
  DriverModel driver;
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE(c);
    std::vector<uint8_t> bytes = keymap::german_scan_codes(uint8_t(c));
    if (driver.typeable(uint8_t(c))) {
      EXPECT_EQ(driver.type(bytes), std::vector<uint8_t>{uint8_t(c)});
      EXPECT_FALSE(driver.any_key_down()) << "every key pressed is released again";
    } else {
      EXPECT_TRUE(bytes.empty());
      EXPECT_FALSE(keymap::german_keystroke(uint8_t(c)).has_value());
    }
  }
}

TEST(German, PrefersFewerModifiersThenTheMainBlock) {
  using keymap::Modifier;
  struct Case {
    uint8_t c;
    uint8_t scan_code;
    Modifier modifier;
  };
  // '7' is on keys 08 and 47 without a modifier, and the main block wins. '*' is on Shift+1B and
  // plain on 37, so fewer modifiers count for more than the main block.
  const Case cases[] = {
      {'z', 0x15, Modifier::None},  {'?', 0x0C, Modifier::Shift}, {'7', 0x08, Modifier::None},
      {0xE1, 0x0C, Modifier::None},  // sharp s: plain key, not Alt+B
      {'>', 0x56, Modifier::Shift}, {'@', 0x10, Modifier::Alt},   {0xCD, 0x48, Modifier::Alt},
      {'*', 0x37, Modifier::None},  {' ', 0x39, Modifier::None},  {0x11, 0x02, Modifier::Ctrl},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.c);
    auto stroke = keymap::german_keystroke(k.c);
    ASSERT_TRUE(stroke.has_value());
    EXPECT_EQ(stroke->scan_code, k.scan_code);
    EXPECT_EQ(stroke->modifier, k.modifier);
  }
}

TEST(German, ModifierIsMadeAroundTheKey) {
  EXPECT_EQ(keymap::german_scan_codes('?'), (std::vector<uint8_t>{0x2A, 0x0C, 0x8C, 0xAA}));
  EXPECT_EQ(keymap::german_scan_codes('@'), (std::vector<uint8_t>{0x38, 0x10, 0x90, 0xB8}));
  EXPECT_EQ(keymap::german_scan_codes('z'), (std::vector<uint8_t>{0x15, 0x95}));
}

}  // namespace
