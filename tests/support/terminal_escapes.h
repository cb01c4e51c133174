#pragma once
// What a terminal front wrote, taken apart into its escape sequences.
#include <string>
#include <vector>

namespace test_support {

// Escape sequences in what a terminal front wrote: each CSI with its final byte, and
// the introducers of the other kinds (DCS, APC, OSC, ...).
inline std::vector<std::string> escapes_in(const std::string& output) {
  std::vector<std::string> found;
  for (size_t at = output.find('\x1b'); at != std::string::npos; at = output.find('\x1b', at + 1)) {
    size_t end = at + 2;
    if (end <= output.size() && output[at + 1] == '[') {
      while (end < output.size() && output[end] >= 0x20 && output[end] <= 0x3F) ++end;
      ++end;  // the final byte
    }
    found.push_back(output.substr(at, end - at));
  }
  return found;
}

inline bool is_cursor_move_or_clearing(const std::string& escape) {
  if (escape.size() < 3 || escape[1] != '[' ||
      std::string("HJK").find(escape.back()) == std::string::npos) {
    return false;
  }
  return escape.substr(2, escape.size() - 3).find_first_not_of("0123456789;") == std::string::npos;
}

}  // namespace test_support
