/*
 * Decodes one UTF-8 sequence at a time and copies it, doubles it if it is a backslash, or writes
 * its bytes in hex.
 */
#include "keymap/quote.h"

#include <cstdint>

#include "keymap/utf8.h"

namespace keymap {

namespace {

void append_hex_bytes(std::string& out, std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (char byte : bytes) {
    auto value = uint8_t(byte);
    out += "\\x";
    out += kDigits[value >> 4];
    out += kDigits[value & 0xF];
  }
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  while (at < text.size()) {
    size_t start = at;
    auto c = decode_utf8(text, at);
    if (!c) {
      // A failed decode may have moved past several bytes, so only the first is escaped and
      // decoding resumes at the next: C3 41 gives \xc3A.
      at = start + 1;
      append_hex_bytes(out, text.substr(start, 1));
    } else if (is_control(*c)) {
      append_hex_bytes(out, text.substr(start, at - start));
    } else if (*c == '\\') {
      out += "\\\\";
    } else {
      out += text.substr(start, at - start);
    }
  }
  return out;
}

}  // namespace keymap
