#pragma once
#include <cstdint>
#include <optional>

// Code page 437 and Unicode, both ways.
namespace keymap {

char32_t cp437_to_unicode(uint8_t byte);
std::optional<uint8_t> unicode_to_cp437(char32_t code_point);

}  // namespace keymap
