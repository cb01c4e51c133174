/*
 * Converts single code points to and from UTF-8 without keeping state; decoding sizes a sequence
 * by its lead byte, gathers six bits per continuation byte, then checks the value.
 */
#include "keymap/utf8.h"

namespace keymap {

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    // U+00E4 gives 0xC3 0xA4.
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

size_t utf8_sequence_length(uint8_t lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

std::optional<char32_t> decode_utf8(std::string_view text, size_t& at) {
  // The smallest code point that needs a sequence of each length.
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  // Needs `at` below text.size(); the lead is consumed even when invalid, so a decoding loop
  // always advances.
  const auto lead = static_cast<uint8_t>(text[at++]);
  const size_t length = utf8_sequence_length(lead);
  if (length == 0) return std::nullopt;
  // Keeps the lead's payload bits: for length 3 the mask is 0x0F, so 0xE2 gives 2.
  char32_t code = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    // The byte that breaks a sequence stays unread, so the next call can start on it.
    if (at == text.size() || (static_cast<uint8_t>(text[at]) & 0xC0) != 0x80) return std::nullopt;
    code = (code << 6) | (static_cast<uint8_t>(text[at++]) & 0x3F);
  }
  // 0xC0 0x80 decodes to 0, below the 0x80 minimum for two bytes, and is refused.
  if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    return std::nullopt;
  }
  return code;
}

}  // namespace keymap
