#pragma once
// Keyboard driver and line input: its own handler on INT 09h turns set-1 scan
// codes into code page 437 characters through German tables and echoes the
// line being typed after every byte.
#include <array>
#include <cstdint>

#include "kwem/xtypes.h"

namespace kwem::keyboard {

using xtypes::String;

// Zeroes the module state, KeyState included.
void init();
// One line with a plain echo / with one '*' per character, into `line`.
// Enter ends it. The line goes straight to the caller's string, so no copy
// of a password is left behind in a returned value.
void GetString(String& line);
void GetPassword(String& line);
// Wipes the line being typed: a run cut short leaves nothing of it.
void wipe_line();
// Applies one byte from the keyboard to InputBuffer and KeyState.
void Input(uint8_t scan_code);

// The line being typed, and which keys are down (by scan code). KeyState is
// kept across lines: a key held when a line ends is down until its release.
extern String InputBuffer;
extern std::array<uint8_t, 128> KeyState;

}  // namespace kwem::keyboard
