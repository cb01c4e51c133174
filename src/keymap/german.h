#pragma once
#include <cstdint>
#include <optional>
#include <vector>

// The German layout of the viewer's keyboard driver, seen from the host: which
// key to press so that the driver's scan-code tables produce a given byte.
namespace keymap {

enum class Modifier { None, Shift, Alt, Ctrl };

struct Keystroke {
  uint8_t scan_code;
  Modifier modifier;
};

// The key (and modifier) that types code page 437 byte `c` through the
// driver's tables; nullopt when the tables cannot type it. Prefers no
// modifier, then Shift, then Alt, then Ctrl, and the main block over the
// keypad.
std::optional<Keystroke> german_keystroke(uint8_t c);

// The code page 437 byte that the tables type for Unicode `code_point`;
// nullopt when code page 437 has no such character or the tables cannot
// type it.
std::optional<uint8_t> typeable_byte(char32_t code_point);

// Set-1 bytes to type `c`: modifier make, key make, key break, modifier
// break. Empty when `c` cannot be typed.
std::vector<uint8_t> german_scan_codes(uint8_t c);

// Set-1 make code of a modifier's left-hand key; 0 for Modifier::None.
uint8_t modifier_scan_code(Modifier modifier);

}  // namespace keymap
