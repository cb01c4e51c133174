#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "pc/wiping.h"

namespace front::terminal {

// A PC key as set 1 names it: its make code, sent after E0h for the
// extended keys. The break code is the make code with bit 7 set.
struct PcKey {
  uint8_t code = 0;
  bool extended = false;
};

void append_make(PcKey key, pc::WipingBytes& out);
void append_break(PcKey key, pc::WipingBytes& out);

// The key a kitty keyboard report names by its key number: a character of
// the standard PC-101 (US) layout, which names the key's position, or one of
// the protocol's numbers for functional keys (Enter 13, left Shift 57441, ...).
std::optional<PcKey> key_of_kitty_code(uint32_t code);
// Keys of the escape sequences `CSI n ~` and `CSI`/`SS3` with a final
// letter (arrows, Home, End, F1-F4), in both the legacy and kitty forms.
std::optional<PcKey> key_of_tilde_number(int number);
std::optional<PcKey> key_of_final_letter(char final);

inline constexpr PcKey kLeftShift{0x2A, false};
inline constexpr PcKey kRightShift{0x36, false};
inline constexpr PcKey kLeftCtrl{0x1D, false};
inline constexpr PcKey kLeftAlt{0x38, false};
inline constexpr PcKey kEnter{0x1C, false};
inline constexpr PcKey kBackspace{0x0E, false};
inline constexpr PcKey kTab{0x0F, false};
inline constexpr PcKey kEscape{0x01, false};
inline constexpr PcKey kSpace{0x39, false};

}  // namespace front::terminal
