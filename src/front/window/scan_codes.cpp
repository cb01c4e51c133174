/*
 * Turns SDL keys and typed text into the bytes of a PC set-1 keyboard. Physical keys are looked up
 * in a table built at compile time and indexed by SDL scancode, with Print Screen and Pause
 * handled before the lookup. Typed text bypasses the table and goes through the keymap functions
 * one character at a time. Nothing is remembered between calls, so the caller has to ask for a
 * key's release as well as its press.
 */
#include "front/window/scan_codes.h"

#include <array>
#include <optional>

#include "keymap/german.h"
#include "keymap/utf8.h"

namespace front::window {

namespace {

constexpr uint8_t kExtendedPrefix = 0xE0;
// Set on a make code to form the break code: the A key sends 1Eh down and 9Eh up.
constexpr uint8_t kBreakBit = 0x80;

// A key's make code; `extended` keys send E0h before it (and before its
// break code).
struct Set1Key {
  uint8_t code = 0;
  bool extended = false;
};

constexpr std::array<Set1Key, SDL_NUM_SCANCODES> make_table() {
  // Entries not filled in below keep code 0, which set1_bytes takes to mean that the key sends
  // nothing.
  std::array<Set1Key, SDL_NUM_SCANCODES> t{};
  auto plain = [&t](SDL_Scancode s, uint8_t code) { t[s] = {code, false}; };
  auto extended = [&t](SDL_Scancode s, uint8_t code) { t[s] = {code, true}; };

  // In alphabetical order to match SDL's scancodes, while the codes follow the keyboard's rows: Q
  // is 10h, W 11h, E 12h.
  constexpr uint8_t kLetters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                    0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                    0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  for (int i = 0; i < 26; ++i) plain(SDL_Scancode(SDL_SCANCODE_A + i), kLetters[i]);
  // SDL puts 0 after 9, as the keyboard does, so 1 gets 02h and 0 gets 0Bh.
  for (int i = 0; i < 10; ++i) plain(SDL_Scancode(SDL_SCANCODE_1 + i), uint8_t(0x02 + i));
  // F1 to F10 run from 3Bh to 44h; F11 and F12 do not continue that run and are set singly.
  for (int i = 0; i < 10; ++i) plain(SDL_Scancode(SDL_SCANCODE_F1 + i), uint8_t(0x3B + i));
  plain(SDL_SCANCODE_F11, 0x57);
  plain(SDL_SCANCODE_F12, 0x58);

  plain(SDL_SCANCODE_RETURN, 0x1C);
  plain(SDL_SCANCODE_ESCAPE, 0x01);
  plain(SDL_SCANCODE_BACKSPACE, 0x0E);
  plain(SDL_SCANCODE_TAB, 0x0F);
  plain(SDL_SCANCODE_SPACE, 0x39);
  plain(SDL_SCANCODE_MINUS, 0x0C);
  plain(SDL_SCANCODE_EQUALS, 0x0D);
  plain(SDL_SCANCODE_LEFTBRACKET, 0x1A);
  plain(SDL_SCANCODE_RIGHTBRACKET, 0x1B);
  plain(SDL_SCANCODE_BACKSLASH, 0x2B);
  plain(SDL_SCANCODE_NONUSHASH, 0x2B);
  plain(SDL_SCANCODE_SEMICOLON, 0x27);
  plain(SDL_SCANCODE_APOSTROPHE, 0x28);
  plain(SDL_SCANCODE_GRAVE, 0x29);
  plain(SDL_SCANCODE_COMMA, 0x33);
  plain(SDL_SCANCODE_PERIOD, 0x34);
  plain(SDL_SCANCODE_SLASH, 0x35);
  plain(SDL_SCANCODE_NONUSBACKSLASH, 0x56);
  plain(SDL_SCANCODE_CAPSLOCK, 0x3A);
  plain(SDL_SCANCODE_SCROLLLOCK, 0x46);
  plain(SDL_SCANCODE_NUMLOCKCLEAR, 0x45);

  plain(SDL_SCANCODE_LSHIFT, 0x2A);
  plain(SDL_SCANCODE_RSHIFT, 0x36);
  plain(SDL_SCANCODE_LCTRL, 0x1D);
  extended(SDL_SCANCODE_RCTRL, 0x1D);
  plain(SDL_SCANCODE_LALT, 0x38);
  extended(SDL_SCANCODE_RALT, 0x38);
  extended(SDL_SCANCODE_LGUI, 0x5B);
  extended(SDL_SCANCODE_RGUI, 0x5C);
  extended(SDL_SCANCODE_APPLICATION, 0x5D);

  // These share their codes with the keypad, and only the prefix tells them apart: Up is E0h 48h,
  // keypad 8 is 48h alone.
  extended(SDL_SCANCODE_INSERT, 0x52);
  extended(SDL_SCANCODE_DELETE, 0x53);
  extended(SDL_SCANCODE_HOME, 0x47);
  extended(SDL_SCANCODE_END, 0x4F);
  extended(SDL_SCANCODE_PAGEUP, 0x49);
  extended(SDL_SCANCODE_PAGEDOWN, 0x51);
  extended(SDL_SCANCODE_UP, 0x48);
  extended(SDL_SCANCODE_DOWN, 0x50);
  extended(SDL_SCANCODE_LEFT, 0x4B);
  extended(SDL_SCANCODE_RIGHT, 0x4D);

  extended(SDL_SCANCODE_KP_DIVIDE, 0x35);
  extended(SDL_SCANCODE_KP_ENTER, 0x1C);
  plain(SDL_SCANCODE_KP_MULTIPLY, 0x37);
  plain(SDL_SCANCODE_KP_MINUS, 0x4A);
  plain(SDL_SCANCODE_KP_PLUS, 0x4E);
  plain(SDL_SCANCODE_KP_PERIOD, 0x53);
  plain(SDL_SCANCODE_KP_0, 0x52);
  constexpr uint8_t kKeypadDigits[9] = {0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
  for (int i = 0; i < 9; ++i) plain(SDL_Scancode(SDL_SCANCODE_KP_1 + i), kKeypadDigits[i]);
  return t;
}

constexpr auto kKeys = make_table();

}  // namespace

std::vector<uint8_t> set1_bytes(SDL_Scancode key, bool pressed) {
  // Two keys send fixed sequences: Print Screen as a fake Shift plus an
  // extended 37h, Pause one six-byte burst on press and nothing on release.
  if (key == SDL_SCANCODE_PRINTSCREEN) {
    if (pressed) return {0xE0, 0x2A, 0xE0, 0x37};
    // The press undone in reverse order, each code with its break bit: 37h becomes B7h, then 2Ah
    // becomes AAh.
    return {0xE0, 0xB7, 0xE0, 0xAA};
  }
  if (key == SDL_SCANCODE_PAUSE) {
    if (pressed) return {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5};
    return {};
  }
  // The range tests must come before the lookup, which would otherwise read outside the table.
  if (key < 0 || key >= SDL_NUM_SCANCODES || kKeys[key].code == 0) return {};
  Set1Key k = kKeys[key];
  uint8_t code = pressed ? k.code : uint8_t(k.code | kBreakBit);
  if (k.extended) return {kExtendedPrefix, code};
  return {code};
}

std::vector<uint8_t> typed_set1_bytes(std::string_view text) {
  std::vector<uint8_t> bytes;
  // The loop has no step of its own: it ends only because decode_utf8 moves `at` forward, which
  // must hold for malformed bytes too.
  for (size_t at = 0; at < text.size();) {
    std::optional<char32_t> code_point = keymap::decode_utf8(text, at);
    std::optional<uint8_t> typed = code_point ? keymap::typeable_byte(*code_point) : std::nullopt;
    if (!typed) continue;
    std::vector<uint8_t> keys = keymap::german_scan_codes(*typed);
    bytes.insert(bytes.end(), keys.begin(), keys.end());
  }
  return bytes;
}

}  // namespace front::window
