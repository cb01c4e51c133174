#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace front::terminal {

// UTF-8 `text` in lines of at most `columns` characters (each code point one
// cell), broken at spaces where it can be and inside a word too long for a
// line; nothing of it is left out. At least one line, empty for no text.
std::vector<std::string> wrapped_lines(std::string_view text, int columns);

}  // namespace front::terminal
