#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// UTF-8, the host's text encoding, both ways.
namespace keymap {

// Appends code point `c` (at most U+10FFFF) to `out` in UTF-8.
void append_utf8(std::string& out, char32_t c);

// Bytes in the sequence that `lead` starts (1 to 4); 0 for a byte that
// starts none (a continuation byte or 0xF8 and above).
size_t utf8_sequence_length(uint8_t lead);

// The code point starting at `text[at]`; `at` moves past the bytes read.
// nullopt for a malformed or cut-off sequence, an overlong form, a surrogate
// or a value above U+10FFFF.
std::optional<char32_t> decode_utf8(std::string_view text, size_t& at);

}  // namespace keymap
