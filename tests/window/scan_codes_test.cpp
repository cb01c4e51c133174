/*
 * These tests pin down two pure functions of the window code, set1_bytes() and fit_picture(), by
 * calling them with plain values, so no window has to be open. The key tests complement each
 * other: a table fixes the exact bytes of chosen keys, then a sweep over the whole SDL scan code
 * range checks the rules that plain keys share. The picture test is a table of sizes with the
 * rectangle expected for each.
 */
#include "front/window/scan_codes.h"

#include <SDL_keyboard.h>
#include <gtest/gtest.h>

#include "front/window/fit.h"

namespace front::window {
namespace {

using Bytes = std::vector<uint8_t>;

struct KeyCase {
  SDL_Scancode key;
  Bytes make;
  // Empty where letting go sends nothing, as for Pause, whose whole sequence goes out on the
  // press.
  Bytes release;
};

TEST(ScanCodes, PhysicalKeysSendTheirSet1MakeAndBreakCodes) {
  const KeyCase cases[] = {
      {SDL_SCANCODE_A, {0x1E}, {0x9E}},
      {SDL_SCANCODE_Y, {0x15}, {0x95}},  // the German Z key sits here
      {SDL_SCANCODE_Z, {0x2C}, {0xAC}},
      {SDL_SCANCODE_1, {0x02}, {0x82}},
      {SDL_SCANCODE_0, {0x0B}, {0x8B}},
      {SDL_SCANCODE_MINUS, {0x0C}, {0x8C}},
      {SDL_SCANCODE_LEFTBRACKET, {0x1A}, {0x9A}},
      {SDL_SCANCODE_SEMICOLON, {0x27}, {0xA7}},
      {SDL_SCANCODE_GRAVE, {0x29}, {0xA9}},
      {SDL_SCANCODE_NONUSBACKSLASH, {0x56}, {0xD6}},
      {SDL_SCANCODE_RETURN, {0x1C}, {0x9C}},
      {SDL_SCANCODE_BACKSPACE, {0x0E}, {0x8E}},
      {SDL_SCANCODE_LSHIFT, {0x2A}, {0xAA}},
      {SDL_SCANCODE_RSHIFT, {0x36}, {0xB6}},
      {SDL_SCANCODE_LALT, {0x38}, {0xB8}},
      {SDL_SCANCODE_F1, {0x3B}, {0xBB}},
      {SDL_SCANCODE_F10, {0x44}, {0xC4}},
      {SDL_SCANCODE_F12, {0x58}, {0xD8}},
      {SDL_SCANCODE_KP_7, {0x47}, {0xC7}},
      {SDL_SCANCODE_KP_0, {0x52}, {0xD2}},
      {SDL_SCANCODE_KP_MULTIPLY, {0x37}, {0xB7}},
      // Extended keys: E0h before make and break.
      {SDL_SCANCODE_RALT, {0xE0, 0x38}, {0xE0, 0xB8}},
      {SDL_SCANCODE_RCTRL, {0xE0, 0x1D}, {0xE0, 0x9D}},
      {SDL_SCANCODE_KP_ENTER, {0xE0, 0x1C}, {0xE0, 0x9C}},
      {SDL_SCANCODE_KP_DIVIDE, {0xE0, 0x35}, {0xE0, 0xB5}},
      {SDL_SCANCODE_UP, {0xE0, 0x48}, {0xE0, 0xC8}},
      {SDL_SCANCODE_DELETE, {0xE0, 0x53}, {0xE0, 0xD3}},
      {SDL_SCANCODE_LGUI, {0xE0, 0x5B}, {0xE0, 0xDB}},
      // Fixed sequences.
      {SDL_SCANCODE_PRINTSCREEN, {0xE0, 0x2A, 0xE0, 0x37}, {0xE0, 0xB7, 0xE0, 0xAA}},
      {SDL_SCANCODE_PAUSE, {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}, {}},
      // Not on a PC keyboard.
      {SDL_SCANCODE_VOLUMEUP, {}, {}},
      {SDL_SCANCODE_UNKNOWN, {}, {}},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(SDL_GetScancodeName(c.key));
    EXPECT_EQ(set1_bytes(c.key, true), c.make);
    EXPECT_EQ(set1_bytes(c.key, false), c.release);
  }
}

// Walks every SDL scan code, so a key added with a wrong or already used code fails even when the
// table above doesn't list it. Keys that give no bytes are skipped.
TEST(ScanCodes, EveryPlainKeyBreaksWithBit7AndNoCodeIsTakenTwice) {
  // The first index tells extended keys from the others, the second is the last make byte: Enter
  // (1C) and keypad Enter (E0 1C) fill different slots and don't count as a clash.
  bool taken[2][128] = {};
  for (int s = 0; s < SDL_NUM_SCANCODES; ++s) {
    auto key = SDL_Scancode(s);
    // Their fixed sequences don't follow the pattern of one code with an optional E0 before it.
    if (key == SDL_SCANCODE_PRINTSCREEN || key == SDL_SCANCODE_PAUSE) continue;
    Bytes make = set1_bytes(key, true);
    if (make.empty()) continue;
    SCOPED_TRACE(SDL_GetScancodeName(key));
    Bytes release = set1_bytes(key, false);
    // Fatal, unlike the checks after it: back() on an empty release would be undefined.
    ASSERT_EQ(release.size(), make.size());
    EXPECT_EQ(release.back(), make.back() | 0x80);
    EXPECT_LT(make.back(), 0x80);
    bool extended = make.size() == 2;
    if (extended) {
      EXPECT_EQ(make[0], 0xE0);
    }
    // The ISO key left of Enter and the ANSI backslash are one PC key.
    if (key == SDL_SCANCODE_NONUSHASH) continue;
    EXPECT_FALSE(taken[extended][make.back()]);
    taken[extended][make.back()] = true;
  }
}

TEST(FitPicture, WholeFactorsWhereTheyFitElseShrunkWithAspectKept) {
  struct Case {
    int width, height, area_width, area_height;
    Rect expected;
  };
  // The expected Rect reads x, y, width, height, with the picture centred and odd margins rounded
  // down: 640 in 1279 leaves 639, so x is 319. When shrinking, the tighter side decides: 1280x1024
  // in 640x1000 is halved to 640x512, and y is (1000 - 512) / 2 = 244. An area without width gives
  // an empty Rect.
  const Case cases[] = {
      {640, 400, 1280, 1024, {0, 112, 1280, 800}},   // 2x, bands above and below
      {640, 400, 1279, 1024, {319, 312, 640, 400}},  // 1x: 2x no longer fits
      {1280, 1024, 1280, 1024, {0, 0, 1280, 1024}}, {1280, 1024, 1920, 1080, {320, 28, 1280, 1024}},
      {1280, 1024, 960, 768, {0, 0, 960, 768}},     // shrunk
      {1280, 1024, 640, 1000, {0, 244, 640, 512}},  // shrunk, width decides
      {640, 400, 320, 400, {0, 100, 320, 200}},     {640, 400, 0, 400, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fit_picture(c.width, c.height, c.area_width, c.area_height), c.expected)
        << c.width << "x" << c.height << " in " << c.area_width << "x" << c.area_height;
  }
}

}  // namespace
}  // namespace front::window
