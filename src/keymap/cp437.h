#pragma once
#include <cstdint>
#include <optional>

// Code page 437 and Unicode, both ways.
namespace keymap {

char32_t cp437_to_unicode(uint8_t byte);
// The character a PC screen shows for `byte`, as text: byte 0 draws blank.
char32_t cp437_as_text(uint8_t byte);
std::optional<uint8_t> unicode_to_cp437(char32_t code_point);

}  // namespace keymap
