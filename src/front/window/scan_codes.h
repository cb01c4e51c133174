#pragma once
#include <SDL_scancode.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace front::window {

// The PC set-1 bytes a key sends when it goes down (`pressed`) or up. SDL's
// scancodes name physical keys, so the program's tables see what a PC
// keyboard in that position would send whatever layout the host uses. A
// typematic repeat is another make. Keys a PC keyboard does not have send
// nothing.
std::vector<uint8_t> set1_bytes(SDL_Scancode key, bool pressed);

// The set-1 bytes that type UTF-8 `text` on the viewer's German layout, each
// character pressed and released with the modifier it needs; characters
// that layout cannot type are left out.
std::vector<uint8_t> typed_set1_bytes(std::string_view text);

}  // namespace front::window
