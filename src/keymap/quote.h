#pragma once
#include <string>
#include <string_view>

// Outside text (a file name, an option value, a chunk type, file contents)
// made safe to print on a terminal.
namespace keymap {

// `text` with every byte that a terminal could act on or misread written as
// \xHH: C0 controls, DEL, the C1 controls U+0080-U+009F (which terminals
// take as escape sequences) and bytes that are not valid UTF-8. A backslash
// becomes \\ so that the result reads back unambiguously. Valid printable
// UTF-8 passes unchanged.
std::string quoted(std::string_view text);

}  // namespace keymap
