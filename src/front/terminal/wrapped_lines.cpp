#include "front/terminal/wrapped_lines.h"

#include <algorithm>

#include "keymap/utf8.h"

namespace front::terminal {

namespace {

// The byte length of the first `characters` code points of `text` (all of
// it when it has fewer).
size_t prefix_bytes(std::string_view text, size_t characters) {
  size_t at = 0;
  for (; characters > 0 && at < text.size(); --characters) {
    at += std::max<size_t>(keymap::utf8_sequence_length(uint8_t(text[at])), 1);
  }
  return std::min(at, text.size());
}

size_t characters_in(std::string_view text) {
  return size_t(
      std::count_if(text.begin(), text.end(), [](char c) { return (uint8_t(c) & 0xC0) != 0x80; }));
}

}  // namespace

std::vector<std::string> wrapped_lines(std::string_view text, int columns) {
  const size_t width = size_t(std::max(columns, 1));
  std::vector<std::string> lines;
  while (characters_in(text) > width) {
    size_t fitting = prefix_bytes(text, width);
    // The last space that ends a line of at most `width` characters.
    size_t space = text.substr(0, fitting + 1).rfind(' ');
    bool at_space = space != std::string_view::npos && space > 0;
    size_t end = at_space ? space : fitting;
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(at_space ? end + 1 : end);
  }
  lines.emplace_back(text);
  return lines;
}

}  // namespace front::terminal
